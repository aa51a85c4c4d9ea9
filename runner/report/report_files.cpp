/*
 * Wraps each report file in a document writer of its format and opens the named files, JUnit first
 * and replaced at commit, JSON written in place; a failed open discards those already opened, then
 * rethrows.
 */
#include "runner/report/report_files.hpp"

#include "runner/report/make_writer.hpp"

namespace runner::report {

// file_ is declared before inner_, so get() runs before the move and leaves a non-owning pointer
// that lives as long as inner_.
ReportFileWriter::ReportFileWriter(OutputFormat format, std::unique_ptr<ReportFile> file)
    : file_(file.get()), inner_(make_document_writer(format, std::move(file))) {}

bool ReportFileWriter::run_finished(const RunTally& tally) {
  const bool success = inner_->run_finished(tally);
  // The commit comes only after the document's end is written; if it throws, no success value is
  // returned.
  file_->commit();
  return success;
}

std::vector<std::unique_ptr<ReportFileWriter>> open_report_files(const ReportFiles& files) {
  std::vector<std::unique_ptr<ReportFileWriter>> writers;
  const auto open = [&](const std::optional<ReportFilePath>& named, OutputFormat format,
                        ReportFile::Mode mode) {
    if (!named) return;
    try {
      writers.push_back(std::make_unique<ReportFileWriter>(
          format, std::make_unique<ReportFile>(named->variable, named->path, mode)));
    } catch (const ReportFileError&) {
      // Only writers opened earlier in this call are discarded; the failing one threw from its
      // constructor.
      for (const auto& opened : writers) opened->discard();
      throw;
    }
  };
  open(files.junit, OutputFormat::kJunit, ReportFile::Mode::kReplaceAtCommit);
  open(files.json, OutputFormat::kJson, ReportFile::Mode::kInPlace);
  return writers;
}

}  // namespace runner::report
