#include "runner/cli/tool_settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runner/base/output_sink.hpp"
#include "runner/base/setting_error.hpp"
#include "runner/cli/env_names.hpp"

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

[[noreturn]] void refuse(std::string_view variable, const std::string& value,
                         const std::string& reason) {
  throw SettingError(std::string(variable) + " is `" + value + "`: " + reason);
}

std::optional<fs::path> find_in_path(const std::string& program, const Environment& env) {
  const std::string search = env.get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = search.find(':', start);
    std::string dir = search.substr(start, colon == std::string::npos ? colon : colon - start);
    if (dir.empty()) dir = ".";  // an empty entry is the working directory
    const fs::path candidate = fs::absolute(fs::path(dir) / program);
    if (!not_executable_file(candidate)) return candidate;
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

}  // namespace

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
  if (const std::optional<std::string> value = env.get(env_names::kTool);
      value && !value->empty()) {
    const fs::path tool = fs::path(*value).is_absolute() ? fs::path(*value) : working_dir / *value;
    if (const std::optional<std::string> reason = not_executable_file(tool)) {
      refuse(env_names::kTool, *value, *reason);
    }
    settings.tool = tool.lexically_normal();
  }
  if (const std::optional<std::string> value = env.get(env_names::kToolLauncher);
      value && !value->empty()) {
    std::string reason;
    std::optional<std::vector<std::string>> words = split_shell_words(*value, reason);
    if (!words) refuse(env_names::kToolLauncher, *value, reason);
    if (!words->empty()) {
      const std::string& program = words->front();
      std::optional<fs::path> found;
      if (program.find('/') != std::string::npos) {
        const fs::path given =
            fs::path(program).is_absolute() ? fs::path(program) : working_dir / program;
        if (const std::optional<std::string> why = not_executable_file(given)) {
          refuse(env_names::kToolLauncher, *value, "`" + program + "`: " + *why);
        }
        found = given.lexically_normal();
      } else {
        found = find_in_path(program, env);
        if (!found) refuse(env_names::kToolLauncher, *value, "`" + program + "` is not in PATH");
      }
      words->front() = found->string();
      settings.launcher = std::move(*words);
    }
  }
  return settings;
}

}  // namespace runner
