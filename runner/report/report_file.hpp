#pragma once
// A report file named by an environment variable (KIVTEST_JUNIT_FILE, ...).
// Every failure is a ReportFileError whose message names the variable, the
// path and the OS error.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "runner/base/output_sink.hpp"
#include "runner/base/sudden_end.hpp"

namespace runner::report {

class ReportFileError : public IoError {
 public:
  using IoError::IoError;
};

class ReportFile final : public OutputSink {
 public:
  enum class Mode {
    // Written to a new file beside the path and renamed over it by
    // commit(), so that no reader ever sees half a document. A path that
    // exists and is not a regular file (/dev/stdout, a FIFO) is written in
    // place instead: it cannot be replaced. A path that is a symbolic link
    // stays one: the file it names is replaced (or created).
    kReplaceAtCommit,
    // The path itself (through its links), created or truncated now; every
    // write lands at once.
    kInPlace,
  };

  // Opens the file; throws ReportFileError when it cannot.
  ReportFile(std::string variable, std::string path, Mode mode);
  // Removes a temporary file that was never committed.
  ~ReportFile() override;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  //! Writes `text` with one write call (retried only for what remains).
  void write(std::string_view text) override;
  void flush() override {}
  //! Puts the finished file in place (a no-op in place). Throws ReportFileError.
  void commit();
  //! Removes what opening created (a file that existed stays, emptied;
  //! a file made in its place meanwhile stays), for a run that never started.
  void discard();

  const std::string& variable() const { return variable_; }
  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void fail(std::string_view what, int err) const;

  std::string variable_;
  std::string path_;       // as named by the variable, for messages
  std::string target_;     // path_ with the links of its last component followed
  std::string temp_path_;  // empty when writing in place
  struct FileId {
    dev_t device;
    ino_t inode;
  };
  std::optional<FileId> created_;  // the regular file that opening created (in place)
  int fd_ = -1;
  SuddenEndFile remove_on_sudden_end_;  // the temporary file, while there is one
};

}  // namespace runner::report
