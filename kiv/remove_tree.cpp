/*
 * Deletes a directory tree relative to a parent descriptor without following links. remove_entry
 * first tries a plain unlink; for a directory, remove_children and remove_entry recurse, and then
 * the emptied directory is removed. remove_tree repeats the whole walk up to kPasses times, and
 * `error` carries the message from the last failure.
 */
#include "kiv/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace kiv {
namespace {

// Entries that appear after a pass has read a directory make its final rmdir fail; a later pass
// picks them up.
constexpr int kPasses = 5;

bool remove_entry(int parent_fd, const char* name, std::string& error);

// The descriptor is duplicated because closedir closes its own descriptor, while the caller closes
// dir_fd itself.
bool remove_children(int dir_fd, std::string& error) {
  const int fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    error = system_error("cannot read directory");
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    error = system_error("cannot read directory");
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // remove_entry is called before `&& ok` is checked, so the remaining entries are still tried
    // after a failure.
    ok = remove_entry(dir_fd, entry->d_name, error) && ok;
  }
  ::closedir(dir);
  return ok;
}

bool remove_entry(int parent_fd, const char* name, std::string& error) {
  // A plain unlink removes files, links and FIFOs without opening them. A directory gives EISDIR
  // or EPERM and goes on to recursion, and ENOENT means it is already gone.
  if (::unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) {
    error = system_error(std::string("cannot remove ") + name);
    return false;
  }
  // O_NOFOLLOW makes a link that replaced the name meanwhile fail to open instead of leading into
  // its target.
  const int fd = retry_eintr(
      [&] { return ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = system_error(std::string("cannot open ") + name);
    return false;
  }
  const bool children_gone = remove_children(fd, error);
  ::close(fd);
  if (!children_gone) return false;
  // The directory is removed only once its children are gone; a newly arrived entry makes this
  // fail, and the next pass retries.
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
  error = system_error(std::string("cannot remove ") + name);
  return false;
}

}  // namespace

Status remove_tree(int parent_fd, const std::string& name) {
  std::string error;
  for (int pass = 0; pass < kPasses; ++pass) {
    // The error is cleared on each pass, so a failure reports only the last pass's message.
    error.clear();
    if (remove_entry(parent_fd, name.c_str(), error)) return Status::ok();
  }
  return Status::fail(error);
}

}  // namespace kiv
