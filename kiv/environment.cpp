/*
 * Builds the Environment from a getenv-like lookup: the session id as given, and the family home
 * from QEL_HOME, or else from a home directory with /.qel appended, with trailing slashes removed.
 */
#include "kiv/environment.hpp"

namespace kiv {
namespace {

std::string value_of(const EnvLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value == nullptr ? std::string() : std::string(value);
}

// A lone "/" is kept because the size must stay above 1; "/h//" becomes "/h".
std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

Result<Environment> read_environment(const EnvLookup& lookup) {
  Environment env;
  env.session_id = value_of(lookup, "KIV_SESSION_ID");
  std::string family_home = value_of(lookup, "QEL_HOME");
  // An empty variable counts as unset, so QEL_HOME="" falls through to HOME.
  if (family_home.empty()) {
    std::string home = value_of(lookup, "HOME");
    if (home.empty()) home = value_of(lookup, "USERPROFILE");
    if (home.empty()) {
      return Result<Environment>::failure(
          "cannot find the family home: set QEL_HOME, or HOME for the default $HOME/.qel");
    }
    family_home = strip_trailing_slashes(std::move(home)) + "/.qel";
  }
  env.family_home = strip_trailing_slashes(std::move(family_home));
  return Result<Environment>::success(std::move(env));
}

}  // namespace kiv
