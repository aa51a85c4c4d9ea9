#include "tests/e2e/standin_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "runner/base/environment.hpp"

namespace e2e {

namespace fs = std::filesystem;

std::vector<std::string> clean_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (const std::string& text : runner::process_environment_entries()) {
    // An entry with no '=' makes find return npos, and substr then takes the whole entry as the
    // name.
    const std::string name = text.substr(0, text.find('='));
    // An inherited variable that extra also sets is dropped here, so only the value from extra is
    // kept.
    if (name.starts_with("KIVTEST_") || name.starts_with("TEST_") ||
        name.starts_with("TESTBRIDGE_") || name == "XML_OUTPUT_FILE" || name == "GITHUB_ACTIONS" ||
        name.starts_with("KIV_") || name.starts_with("QEL_") || extra.contains(name)) {
      continue;
    }
    env.push_back(text);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  // The stand-in's own settings are no secrets: recorded with their values,
  // so that a replay runs the same scenario.
  if (!extra.contains("KIVTEST_RECORD_ENV")) env.emplace_back("KIVTEST_RECORD_ENV=KIV_STANDIN_*");
  return env;
}

std::string unique_tag() {
  // The engine is seeded once per process. The pid prefix separates the tags of different test
  // processes, and the 64-bit draw separates tags within one process.
  static std::mt19937_64 engine{std::random_device{}()};
  return std::to_string(::getpid()) + "-" + std::to_string(engine());
}

std::vector<std::string> processes_tagged(const std::string& tag) {
  std::vector<std::string> found;
  const std::string needle = "KIV_STANDIN_TAG=" + tag;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    // Only the numeric entries in /proc are processes; others, such as self, are skipped.
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    // environ holds NUL-separated entries. An environ file that cannot be read comes back empty,
    // so that process simply does not match.
    const std::string text = read_file(entry.path() / "environ");
    std::size_t start = 0;
    for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1) {
      // The whole entry must equal the needle, so a tag that is only a prefix of a longer tag does
      // not match.
      if (text.compare(start, nul - start, needle) == 0) {
        // Each result is the pid, a space, then the raw NUL-separated cmdline, which
        // tool_pids_tagged parses.
        found.push_back(pid + " " + read_file(entry.path() / "cmdline"));
        break;
      }
    }
  }
  return found;
}

std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::vector<std::string> left_in_tmpdir(const fs::path& dir) {
  std::vector<std::string> names = entries_of(dir);
  // Entries that start with tsan.rodata. are not counted as left behind.
  std::erase_if(names, [](const std::string& name) { return name.starts_with("tsan.rodata."); });
  return names;
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps NUL and CR bytes unchanged. A file that cannot be opened gives an empty
  // string instead of an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<pid_t> tool_pids_tagged(const std::string& tag) {
  // Only the stand-in tool itself: not the runner, nor a shell or a tee
  // that a test put around the runner.
  const std::string tool = std::string(KIV_STANDIN_PATH) + '\0';
  std::vector<pid_t> pids;
  for (const std::string& process : processes_tagged(tag)) {
    const std::size_t space = process.find(' ');
    // space + 1 is where cmdline starts in the entry built by processes_tagged.
    if (process.compare(space + 1, tool.size(), tool) != 0) continue;
    pids.push_back(static_cast<pid_t>(std::stol(process.substr(0, space))));
  }
  return pids;
}

StandinRun::StandinRun(const std::vector<std::string>& args, std::vector<std::string> env,
                       const std::vector<std::string>& launcher, Console console) {
  process::SpawnRequest request;
  request.program = NATIVE_KIV_STANDIN_PATH;
  request.args = args;
  if (!launcher.empty()) {
    request.args.insert(request.args.begin(), request.program);
    request.args.insert(request.args.begin(), launcher.begin() + 1, launcher.end());
    request.program = launcher.front();
  }
  request.env = std::move(env);
  request.in = process::Stdio::kInherit;
  // As a terminal starts it, whatever this test was started with (a
  // background job of a shell ignores SIGINT): the tests send these.
  request.default_signals = {SIGINT, SIGTERM, SIGHUP};
  std::error_code error;
  process::Pipe console_pipe;
  if (console == Console::kStallable) {
    if (!process::make_pipe(console_pipe, error)) {
      throw std::runtime_error("cannot make the console pipe: " + error.message());
    }
    // One page: a full pipe is then easy to make and to recognise.
    ::fcntl(console_pipe.write_end.get(), F_SETPIPE_SZ, 4096);
    // A description of its own, so that being non-blocking is the filler's
    // alone and not the runner's.
    filler_ = process::UniqueFd(
        ::open(("/proc/self/fd/" + std::to_string(console_pipe.write_end.get())).c_str(),
               O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!filler_) throw std::runtime_error("cannot open the console pipe's filler");
    request.out = process::Stdio::kGiven;
    request.given[1] = console_pipe.write_end.get();
  }
  child_ = process::spawn_child(request, error);
  if (!child_) throw std::runtime_error("cannot start native_kiv_standin: " + error.message());
  // The read end of the console pipe becomes the child's out, so the drain and
  // read_line_and_close_stdout read from it.
  if (console == Console::kStallable) child_->out = std::move(console_pipe.read_end);
}

void StandinRun::fill_stdout() {
  // Every piece is written whole or not at all (at most PIPE_BUF bytes), so
  // halving the piece until even one byte does not fit leaves the pipe full.
  for (std::size_t piece = 4096; piece > 0; piece /= 2) {
    const std::string bytes(piece, kFiller);
    // Any result other than the full piece, including -1 from the non-blocking end, moves on to
    // half the size.
    while (::write(filler_.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(piece)) {
    }
  }
}

process::OutputDrain& StandinRun::drain() {
  // The first call moves both of the child's output ends into the drain.
  // read_line_and_close_stdout reads child_->out directly, so it must be called before any pump or
  // finish.
  if (!drain_) drain_.emplace(std::move(child_->out), std::move(child_->err));
  return *drain_;
}

bool StandinRun::pump_until(const std::function<bool()>& condition,
                            std::chrono::milliseconds limit) {
  // -1 passes no exit fd, so only the condition or the deadline stops the pump. The result is true
  // only when the condition stopped it.
  return drain().pump(Clock::now() + limit, -1, condition) ==
         process::OutputDrain::Stop::kCondition;
}

void StandinRun::pump_for(std::chrono::milliseconds span) {
  // Keeps reading the child's output for the whole span, with no condition to stop early.
  drain().pump(Clock::now() + span, -1, nullptr);
}

std::string StandinRun::read_line_and_close_stdout() {
  std::string line;
  char c = 0;
  // Reads one byte at a time so that nothing after the first newline is consumed. End of file or a
  // read error also ends the loop.
  while (::read(child_->out.get(), &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  child_->out.reset();
  return line;
}

process::ExitInfo StandinRun::finish(std::chrono::seconds limit) {
  filler_.reset();  // else the console pipe never ends
  // The pump stops when the exit fd becomes ready or the limit passes. wait then collects the
  // status, and its error_code is not checked.
  drain().pump(Clock::now() + limit, child_->process.exit_fd(), nullptr);
  process::ExitInfo exit;
  std::error_code error;
  child_->process.wait(exit, error);
  return exit;
}

std::string without_filler(const std::string& text) {
  std::string kept = text;
  // Works on a copy, so the captured text passed in is left unchanged.
  std::erase(kept, StandinRun::kFiller);
  return kept;
}

std::optional<std::string> jq(const fs::path& file, const std::string& filter) {
  // nullopt means jq is not installed. A non-zero status returns the output with a "jq failed: "
  // prefix, which expect_complete_reports looks for.
  if (!tool_available("jq")) return std::nullopt;
  const CommandResult result =
      shell("jq -c " + shell_quote(filter) + " " + shell_quote(file.string()));
  if (result.status != 0) return "jq failed: " + result.output;
  return result.output;
}

CommandResult shell(const std::string& command) {
  // stderr is merged into the captured output, so tool messages appear in the result.
  return test_support::run_shell(command + " 2>&1");
}

std::vector<std::string> junit_schema_errors(const fs::path& document) {
  std::vector<std::string> errors;
  if (!tool_available("xmllint")) return errors;
  const std::string text = read_file(document);
  const bool has_tries = std::ranges::any_of(
      std::array{"<flakyFailure", "<flakyError", "<rerunFailure", "<rerunError"},
      [&text](const char* element) { return text.find(element) != std::string::npos; });
  std::vector<const char*> schemas = {"jenkins-xunit-junit-10.xsd"};
  // The junit-4 schema is checked, first, only when there are no flaky or rerun elements; the
  // xunit schema is checked every time. Each schema that fails adds one entry.
  if (!has_tries) schemas.insert(schemas.begin(), "jenkins-junit-4.xsd");
  for (const char* schema : schemas) {
    const CommandResult valid =
        shell("xmllint --noout --schema " +
              shell_quote(std::string(KIV_REPORT_TESTDATA_DIR) + "/" + schema) + " " +
              shell_quote(document.string()));
    if (valid.status != 0) errors.push_back(std::string(schema) + ": " + valid.output);
  }
  return errors;
}

}  // namespace e2e
