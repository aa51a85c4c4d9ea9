#include "runner/cli/tool_settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "runner/base/output_sink.hpp"
#include "runner/base/setting_error.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/suite_values.hpp"

namespace runner {
namespace {

namespace fs = std::filesystem;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Why `path` is not an executable regular file; nothing when it is one.
std::optional<std::string> not_executable_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return describe_errno(errno);
  if (!S_ISREG(st.st_mode)) {
    return S_ISDIR(st.st_mode) ? "it is a directory, not an executable file"
                               : "it is not a regular file";
  }
  if (::access(path.c_str(), X_OK) != 0)
    return "it is not executable (" + describe_errno(errno) + ")";
  return std::nullopt;
}

// `text` with a carriage return shown as `\r`, so that a message never holds one.
std::string visible(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Why `path` cannot serve as an interpreter, worded after "which".
std::optional<std::string> interpreter_fault(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? std::string("does not exist")
                           : "cannot be found (" + describe_errno(errno) + ")";
  }
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (::access(path.c_str(), X_OK) != 0) return "is not executable";
  return std::nullopt;
}

// Why the program at `path` cannot start: not an executable file, or a
// script whose interpreter cannot run.
std::optional<std::string> cannot_start(const fs::path& path) {
  if (std::optional<std::string> why = not_executable_file(path)) return why;
  return unusable_interpreter(path);
}

[[noreturn]] void refuse(std::string_view variable, const std::string& value,
                         const std::string& reason) {
  throw SettingError(std::string(variable) + " is `" + shown_value(value) + "`: " + reason);
}

std::optional<fs::path> find_in_path(const std::string& program, const Environment& env,
                                     const fs::path& working_dir) {
  const std::string search = env.get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = search.find(':', start);
    std::string dir = search.substr(start, colon == std::string::npos ? colon : colon - start);
    if (dir.empty()) dir = ".";  // an empty entry is the working directory
    const fs::path candidate =
        fs::path(dir).is_absolute() ? fs::path(dir) / program : working_dir / dir / program;
    if (!not_executable_file(candidate)) return candidate;
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

// A status from 1 to 255 in digits only; nothing for anything else.
std::optional<int> status_from(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int status = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    status = status * 10 + (c - '0');
  }
  if (status < 1 || status > 255) return std::nullopt;
  return status;
}

// What a run of kiv can end with by itself when `status` is one of those
// statuses: kiv's own failure and usage error, and what the shell makes of
// a program it cannot run or of a run killed by a signal. Nothing for a
// status free for a launcher's own errors.
std::optional<std::string> meaning_for_kiv(int status) {
  switch (status) {
    case 1:
      return "a failure";
    case 2:
      return "a usage error";
    case 126:
      return "the shell's status for a program it cannot execute";
    case 127:
      return "the shell's status for a program it cannot find";
    default:
      break;
  }
  if (status >= 128) return "128 and above: the shell's status for a run killed by a signal";
  return std::nullopt;
}

constexpr std::string_view kFreeStatus = "99";

// KIVTEST_LAUNCHER_STATUS, else what a valgrind launcher reports errors by.
// A status that kiv's runs use themselves is refused: it would blame the
// launcher for kiv's own status.
std::optional<int> launcher_status_from(const Environment& env,
                                        const std::vector<std::string>& words) {
  if (const std::optional<std::string> value = text_value(env, env_names::kLauncherStatus)) {
    const std::optional<int> status = status_from(*value);
    if (!status) {
      refuse(env_names::kLauncherStatus, *value,
             std::string("should be a whole number from 1 to 255, the exit status by which the "
                         "launcher reports an error"));
    }
    if (const std::optional<std::string> meaning = meaning_for_kiv(*status)) {
      throw SettingError(std::string(env_names::kLauncherStatus) + " is " + *value +
                         ", which kiv itself uses (" + *meaning +
                         "); choose one it never uses, such as " + std::string(kFreeStatus));
    }
    return status;
  }
  if (words.empty() || fs::path(words.front()).filename() != "valgrind") return std::nullopt;
  constexpr std::string_view kOption = "--error-exitcode=";
  std::optional<int> status;
  std::string word;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i].starts_with(kOption)) {
      status = status_from(std::string_view(words[i]).substr(kOption.size()));
      word = words[i];
    }
  }
  if (status) {
    if (const std::optional<std::string> meaning = meaning_for_kiv(*status)) {
      throw SettingError(shown_value(word) + " of " + std::string(env_names::kToolLauncher) +
                         " is " + std::to_string(*status) + ", which kiv itself uses (" + *meaning +
                         "); choose one it never uses, such as " + std::string(kOption) +
                         std::string(kFreeStatus) + ", or set " +
                         std::string(env_names::kLauncherStatus));
    }
  }
  return status;
}

}  // namespace

std::optional<std::string> unusable_interpreter(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  // The kernel reads at most this much of the `#!` line.
  std::string head(256, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  if (!head.starts_with("#!")) return std::nullopt;
  std::string_view line(head);
  line.remove_prefix(2);
  line = line.substr(0, line.find('\n'));
  const bool crlf = line.ends_with('\r');
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  line.remove_prefix(start);
  const std::string_view interpreter = line.substr(0, line.find_first_of(" \t"));
  std::optional<std::string> fault = interpreter_fault(fs::path(interpreter));
  if (!fault && crlf) {
    std::string_view argument = line.substr(interpreter.size());
    argument.remove_prefix(std::min(argument.size(), argument.find_first_not_of(" \t")));
    fault = "is given the argument `" + visible(argument) + "`";
  }
  if (!fault) return std::nullopt;
  std::string reason =
      "its first line names the interpreter `" + visible(interpreter) + "`, which " + *fault;
  if (crlf) reason += " (the line ends in a carriage return: the file has CRLF line ends)";
  return reason;
}

std::optional<std::vector<std::string>> split_shell_words(std::string_view text,
                                                          std::string& reason) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a word has begun (it may be empty: '')
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_blank(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (++i == text.size()) {
        reason = "it ends with a backslash";
        return std::nullopt;
      }
      if (text[i] != '\n') word += text[i];
      continue;
    }
    if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) {
        reason = "a single quote is not closed";
        return std::nullopt;
      }
      word.append(text.substr(i + 1, close - i - 1));
      i = close;
      continue;
    }
    if (c == '"') {
      for (++i;; ++i) {
        if (i == text.size()) {
          reason = "a double quote is not closed";
          return std::nullopt;
        }
        if (text[i] == '"') break;
        if (text[i] == '\\' && i + 1 < text.size() &&
            std::string_view("$`\"\\\n").find(text[i + 1]) != std::string_view::npos) {
          ++i;
          if (text[i] != '\n') word += text[i];
          continue;
        }
        word += text[i];
      }
      continue;
    }
    word += c;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

ToolSettings tool_settings_from(const Environment& env, const fs::path& working_dir) {
  ToolSettings settings;
  // Paths and the launcher's words are bytes, as the kernel takes them.
  if (const std::optional<std::string> value = path_value(env, env_names::kTool)) {
    // Checked and run as the kernel resolves it: `link/..` is the folder
    // above the link's target, so nothing is dropped lexically.
    const fs::path tool = fs::path(*value).is_absolute() ? fs::path(*value) : working_dir / *value;
    if (const std::optional<std::string> reason = cannot_start(tool)) {
      refuse(env_names::kTool, *value, *reason);
    }
    settings.tool = tool;
  }
  if (const std::optional<std::string> value = path_value(env, env_names::kToolLauncher)) {
    std::string reason;
    std::optional<std::vector<std::string>> words = split_shell_words(*value, reason);
    if (!words) refuse(env_names::kToolLauncher, *value, reason);
    if (!words->empty()) {
      const std::string& program = words->front();
      std::optional<fs::path> found;
      if (program.find('/') != std::string::npos) {
        found = fs::path(program).is_absolute() ? fs::path(program) : working_dir / program;
      } else {
        found = find_in_path(program, env, working_dir);
        if (!found) {
          refuse(env_names::kToolLauncher, *value, "`" + shown_value(program) + "` is not in PATH");
        }
      }
      if (const std::optional<std::string> why = cannot_start(*found)) {
        refuse(env_names::kToolLauncher, *value, "`" + shown_value(program) + "`: " + *why);
      }
      words->front() = found->string();
      settings.launcher = std::move(*words);
      settings.launcher_text = shown_value(*value);
    }
  }
  // Checked even without a launcher, where it has no effect: a tool's own
  // status is judged by its tests.
  const std::optional<int> status = launcher_status_from(env, settings.launcher);
  if (!settings.launcher.empty()) settings.launcher_status = status;
  return settings;
}

}  // namespace runner
