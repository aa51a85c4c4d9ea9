// One perch directory, opened: its `ready` marker, its `info.json` record and
// its inbox. Every operation works relative to the open directory, so a perch
// that is renamed or replaced meanwhile is never confused with another path.
// Changes are synced to disk before they return.
#pragma once

#include <string>

#include "kiv/perch_record.hpp"
#include "kiv/spool.hpp"
#include "kiv/sys.hpp"

namespace kiv {

class Perch {
 public:
  Perch(std::string id, UniqueFd dir) : id_(std::move(id)), dir_(std::move(dir)) {}

  const std::string& id() const { return id_; }
  int fd() const { return dir_.get(); }

  bool has_inbox() const;
  bool is_ready() const;

  // The stored record; one that is missing or unreadable is an error.
  Result<PerchRecord> read_record() const;

  // Replaces the record in one rename, so readers see the old or the new one.
  Status write_record(const PerchRecord& record) const;

  Status set_ready(bool ready) const;

  Result<Spool> inbox() const { return Spool::open(fd(), "inbox"); }

  // Makes the inbox, writes the record and marks the perch ready, keeping
  // waiting messages; synced once at the end.
  Status fill(const PerchRecord& record) const;

 private:
  Status replace_record(const PerchRecord& record) const;
  Status change_ready(bool ready) const;

  std::string id_;
  UniqueFd dir_;
};

}  // namespace kiv
