// Deletes a directory tree while other processes may still touch it.
#pragma once

#include <string>

#include "kiv/sys.hpp"

namespace kiv {

// Removes `path` and everything under it without following symlinks. Entries
// that vanish meanwhile are fine (a stopped poll removes its own FIFO as it
// ends), and entries that appear meanwhile (a message from a sender that
// opened the perch just before it was renamed away) are removed on another pass.
Status remove_tree(const std::string& path);

}  // namespace kiv
