// The perches of one family home: <family home>/kivery/<id>/ with a `ready`
// marker, an `inbox` directory and an `info.json` record. A perch exists when
// its inbox exists; `ready` says that it takes part (it is absent after a
// signoff). Ids must be valid (kiv/ids.hpp) before they reach this class.
#pragma once

#include <string>
#include <vector>

#include "kiv/perch_record.hpp"
#include "kiv/sys.hpp"

namespace kiv {

class PerchStore {
 public:
  explicit PerchStore(std::string family_home);

  const std::string& family_home() const { return family_home_; }
  std::string kivery_dir() const { return family_home_ + "/kivery"; }
  std::string perch_dir(const std::string& id) const { return kivery_dir() + "/" + id; }

  bool exists(const std::string& id) const;
  bool is_ready(const std::string& id) const;

  // Makes the perch (keeping any waiting messages), writes its record and
  // marks it ready.
  Status create(const PerchRecord& record) const;

  // The stored record; one that is missing or unreadable is an error.
  Result<PerchRecord> read_record(const std::string& id) const;

  // Replaces the record in one rename, so readers see the old or the new one.
  Status write_record(const PerchRecord& record) const;

  Status set_ready(const std::string& id, bool ready) const;

  // Ids of all perches, sorted. A missing family home has no perches.
  std::vector<std::string> ids() const;

  // Ends a waiting poll and deletes the perch with its messages. The perch is
  // first renamed out of the way, so that a poll starting at the same moment
  // either fails to find it or is already listening and gets the stop wake.
  // False (and no error) when there was no perch.
  Result<bool> remove(const std::string& id) const;

  // Opens the perch directory; ENOENT in error_code when there is none.
  Result<UniqueFd> open_perch_dir(const std::string& id) const;

 private:
  std::string family_home_;
};

}  // namespace kiv
