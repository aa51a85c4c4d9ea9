#include "runner/test_protocol_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "runner/base/fatal_error.hpp"
#include "runner/cli/env_names.hpp"

#include "runner/base/output_sink.hpp"

namespace runner {
namespace {

[[noreturn]] void cannot(std::string_view what, std::string_view variable,
                         const std::filesystem::path& path, int error) {
  throw FatalError("cannot " + std::string(what) + " " + std::string(variable) + " `" +
                   path.string() + "`: " + describe_errno(error));
}

// Creates `path` if needed and sets its times to now.
int touch(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  const int error = ::futimens(fd, nullptr) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

void touch_shard_status_file(const std::filesystem::path& path) {
  if (const int error = touch(path)) {
    cannot("touch", env_names::kBazelShardStatusFile, path, error);
  }
}

PrematureExitFile::PrematureExitFile(std::optional<std::filesystem::path> path)
    : path_(std::move(path)) {
  if (!path_) return;
  if (const int error = touch(*path_)) {
    cannot("create", env_names::kBazelPrematureExitFile, *path_, error);
  }
}

PrematureExitFile::~PrematureExitFile() {
  if (path_) ::unlink(path_->c_str());  // nothing to report it to
}

}  // namespace runner
