// What every command shares: the context it runs in, argument splitting, the
// usage text and the standard error reports with their exit codes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/environment.hpp"
#include "kiv/perch_store.hpp"

namespace kiv {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,  // missing perch, own perch not resolvable, system error
  kExitUsage = 2,    // unknown command, bad arguments, invalid id
};

struct Context {
  Environment env;
  PerchStore store;
  int in = 0;
  int out = 1;
  int err = 2;
  std::int64_t caller_pid = 0;  // recorded as the owner of perches this run creates
};

using Args = std::span<const std::string>;

const std::string& usage_text();

// Positional arguments and the flags found among them.
struct SplitArgs {
  std::vector<std::string> positional;
  std::vector<std::string> flags;
  bool has(std::string_view flag) const;
};

// Separates "--flag" words from positional ones; a flag outside `allowed` is
// a usage error, reported through `problem`.
std::optional<SplitArgs> split_args(Args args, std::initializer_list<std::string_view> allowed,
                                    std::string& problem);

// Writes "kiv: <problem>" and the usage text to stderr; returns kExitUsage.
int usage_error(const Context& ctx, std::string_view problem);

// Checks an id taken from the command line; on failure writes the error and
// returns false (the caller exits with kExitUsage).
bool check_id(const Context& ctx, std::string_view what, std::string_view id);

// Writes "NO_PERCH:<id>" with an explanation; returns kExitFailure.
int no_perch(const Context& ctx, const std::string& id);

// Perch `id`. When there is none writes NO_PERCH, on another error the error,
// and sets `exit_code`.
std::optional<Perch> find_perch(const Context& ctx, const std::string& id, int& exit_code);

// The caller's own perch: `given` when present, else resolved from the
// session. On failure writes "Could not determine your perch" with `hint`
// and sets `exit_code`.
std::optional<std::string> own_perch_id(const Context& ctx, const std::optional<std::string>& given,
                                        std::string_view hint, int& exit_code);

// Reports a failed operation as "kiv: <message>"; returns kExitFailure.
int failure(const Context& ctx, std::string_view message);

void say(int fd, std::string_view text);

// A record for a perch that this run sets up or brings back.
PerchRecord fresh_record(const Context& ctx, const std::string& id);

}  // namespace kiv
