#pragma once
// Read access to environment variables, so that code reading them can be
// tested without touching the process environment (never setenv in a
// multi-threaded process).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

class Environment {
 public:
  virtual ~Environment() = default;
  //! The variable's value, or nothing when it is unset or not valid UTF-8.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
  //! The variable's value as bytes, UTF-8 or not (a path); nothing when unset.
  virtual std::optional<std::string> get_bytes(std::string_view name) const { return get(name); }
};

// The real process environment.
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
  std::optional<std::string> get_bytes(std::string_view name) const override;
};

// Every variable of the process environment as "NAME=value", in order: what
// a child started by a test inherits.
std::vector<std::string> process_environment_entries();

// A fixed set of variables, for tests.
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string, std::less<>> vars)
      : vars_(std::move(vars)) {}
  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  std::optional<std::string> get(std::string_view name) const override;
  std::optional<std::string> get_bytes(std::string_view name) const override;

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace runner
