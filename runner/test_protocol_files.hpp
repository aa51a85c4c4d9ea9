#pragma once
// The files by which Bazel's test protocol watches a run: the shard status
// file, which says that this runner shards, and the premature-exit file,
// which says that the runner did not end normally.

#include <filesystem>
#include <optional>

namespace runner {

// Creates `path` or updates its time. Throws FatalError naming the variable
// and the path when it cannot.
void touch_shard_status_file(const std::filesystem::path& path);

// Holds the premature-exit file for the length of a run: created by the
// constructor, removed by the destructor, which runs whenever the runner
// ends normally, passing or failing. A runner that dies or is stopped by a
// signal never runs it, and the file stays for Bazel to see.
class PrematureExitFile {
 public:
  // Does nothing without a path. Throws FatalError naming the variable and
  // the path when the file cannot be created.
  explicit PrematureExitFile(std::optional<std::filesystem::path> path);
  ~PrematureExitFile();
  PrematureExitFile(const PrematureExitFile&) = delete;
  //! Leaves the file in place: the runner is about to end by a signal.
  void keep() { path_.reset(); }
  PrematureExitFile& operator=(const PrematureExitFile&) = delete;

 private:
  std::optional<std::filesystem::path> path_;
};

}  // namespace runner
