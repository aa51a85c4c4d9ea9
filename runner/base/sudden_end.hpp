#pragma once
// Files that must not outlive a process that ends at once (a second stop
// signal ends it without finishing the run): the temporary files beside the
// report files, which a normal end renames into place or removes.

#include <cstdint>
#include <string>
#include <utility>

namespace runner {

class SuddenEndFile {
 public:
  SuddenEndFile() = default;
  SuddenEndFile(SuddenEndFile&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SuddenEndFile& operator=(SuddenEndFile&& other) noexcept;
  SuddenEndFile(const SuddenEndFile&) = delete;
  SuddenEndFile& operator=(const SuddenEndFile&) = delete;
  ~SuddenEndFile() { release(); }

  //! The file is its owner's again (renamed or removed); a no-op when empty.
  void release();

 private:
  friend SuddenEndFile remove_at_sudden_end(std::string path);
  explicit SuddenEndFile(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;  // 0: empty
};

// Notes `path` for remove_sudden_end_files() until the returned note goes.
[[nodiscard]] SuddenEndFile remove_at_sudden_end(std::string path);

// Removes every noted file. From any thread; for a process about to end.
void remove_sudden_end_files();

}  // namespace runner
