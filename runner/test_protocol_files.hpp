#pragma once
// The files by which Bazel's test protocol watches a run: the shard status
// file, which says that this runner shards, and the premature-exit file,
// which says that the runner did not end normally.

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace runner {

// Creates `path` or updates its time; a path that is there and is no
// regular file (a device, a FIFO) is left untouched. Throws FatalError
// naming the variable and the path when it cannot.
void touch_shard_status_file(const std::filesystem::path& path);

// Holds the premature-exit file for the length of a run: created by the
// constructor, removed by the destructor, which runs whenever the runner
// ends normally, passing or failing. A runner that dies or is stopped by a
// signal never runs it, and the file stays for Bazel to see. Only a file
// that this run created is removed, and only while it is still that
// regular file (same device and inode): a file that was there before, or a
// device, FIFO or link put in its place, stays.
class PrematureExitFile {
 public:
  // Does nothing without a path. Throws FatalError naming the variable and
  // the path when the file cannot be created.
  explicit PrematureExitFile(std::optional<std::filesystem::path> path);
  ~PrematureExitFile();
  PrematureExitFile(const PrematureExitFile&) = delete;
  //! Leaves the file in place: the runner is about to end by a signal.
  void keep() { created_.reset(); }
  PrematureExitFile& operator=(const PrematureExitFile&) = delete;

 private:
  struct Created {
    std::filesystem::path path;
    dev_t device;
    ino_t inode;
  };
  std::optional<Created> created_;  // none: nothing to remove
};

}  // namespace runner
