// Deletes a directory tree while other processes may still touch it.
#pragma once

#include <string>

#include "kiv/sys.hpp"

namespace kiv {

// Removes `name` in the directory `parent_fd` (AT_FDCWD for a path) and
// everything under it without following symlinks; a link is removed itself. Entries
// that vanish meanwhile are fine (a stopped poll removes its own FIFO as it
// ends), and entries that appear meanwhile (a message from a sender that
// opened the perch just before it was renamed away) are removed on another pass.
Status remove_tree(int parent_fd, const std::string& name);

}  // namespace kiv
