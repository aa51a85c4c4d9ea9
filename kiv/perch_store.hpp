// The perches of one family home: <family home>/kivery/<id>/ with a `ready`
// marker, an `inbox` directory and an `info.json` record (kiv/perch.hpp). A
// perch exists when its inbox exists; `ready` says that it takes part (it is
// absent after a signoff). Ids must be valid (kiv/ids.hpp) before they reach
// this class.
//
// kiv reads and writes nothing outside the kivery tree: the kivery is opened
// once and must be a real directory owned by the user, and every perch is
// opened from it without following links. A perch that is a link or belongs
// to someone else is no perch; it is left as it is, with a warning.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "kiv/perch.hpp"
#include "kiv/sys.hpp"

namespace kiv {

class PerchStore {
 public:
  // No family home: no perches, and none can be made.
  PerchStore() = default;

  // Opens the kivery of `family_home` when there is one (a missing one is
  // made by the first create()), and finishes what stops that died midway
  // left. Fails when the kivery is a symbolic link, not a directory, or
  // owned by someone else. Warnings go to `warn_fd`.
  static Result<PerchStore> open(std::string family_home, int warn_fd);

  const std::string& family_home() const { return family_home_; }
  std::string kivery_dir() const { return family_home_ + "/kivery"; }
  std::string perch_dir(const std::string& id) const { return kivery_dir() + "/" + id; }

  // Opens perch `id`. error_code is ENOENT when there is none, which is also
  // the answer for a link or a directory of someone else (warned about once).
  Result<Perch> find(const std::string& id) const;
  bool exists(const std::string& id) const { return find(id).is_ok(); }

  // The record of perch `id`; a missing perch or record is an error.
  Result<PerchRecord> read_record(const std::string& id) const;

  // Makes the perch (keeping any waiting messages), writes its record and
  // marks it ready. Fails for a name taken by a link or someone else's entry.
  Result<Perch> create(const PerchRecord& record) const;

  // Ids of all perches, sorted.
  std::vector<std::string> ids() const;

  // Ends a waiting poll and deletes the perch with its messages. The perch is
  // first renamed out of the way, so that a poll starting at the same moment
  // either fails to find it or is already listening and gets the stop wake.
  // False (and no error) when there was no perch.
  Result<bool> remove(const std::string& id) const;

  // True while `perch` is still the directory at kivery/<its id>; false once
  // a stop has renamed it away.
  bool holds(const Perch& perch) const;

 private:
  PerchStore(std::string family_home, UniqueFd kivery, int warn_fd)
      : family_home_(std::move(family_home)), kivery_(std::move(kivery)), warn_fd_(warn_fd) {}

  // Opens kivery/<id> as a directory of the user's; ENOENT when it is not one.
  Result<UniqueFd> open_entry(const std::string& id) const;
  Result<UniqueFd> make_kivery() const;
  // Finishes removals whose stop died midway (their lock is free): wakes a
  // poll that may still wait there, then deletes the perch.
  void sweep_removals() const;

  std::string family_home_;
  // Opened by open(), or by the create() that makes the kivery.
  mutable UniqueFd kivery_;
  int warn_fd_ = -1;
  // Entries already warned about in this run.
  mutable std::set<std::string> warned_;
};

}  // namespace kiv
