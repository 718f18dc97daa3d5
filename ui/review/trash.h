// The desktop's trash as freedesktop.org lays it out: the home trash $XDG_DATA_HOME/Trash
// (made when missing, with the data home, for the user alone) for files on its file system, a
// file system's own ($topdir/.Trash/$uid, else $topdir/.Trash-$uid) for the rest; the file in
// files/, and in info/ a .trashinfo with its original path, percent-encoded bytes.
#pragma once

#include <optional>
#include <string>

namespace review {

// Where a file went, and what puts it back.
struct Trashed {
    std::string file;     // .../files/NAME
    std::string info;     // .../info/NAME.trashinfo
    std::string topDir;   // the file system's top for its own trash (the info's Path is below
                          // it); empty for the home trash, whose Path is absolute
};

// The home trash: $XDG_DATA_HOME/Trash, $XDG_DATA_HOME being ~/.local/share when unset or no
// absolute path. Empty when there is no such path at all (no HOME).
std::string homeTrashPath();

// Moves the file at `path` (a file of any kind, never a folder) to its trash. Empty, the file
// left where it was, when there is no trash to be had for it or the move fails.
std::optional<Trashed> moveToTrash(const std::string& path);

// Puts a trashed file back where its .trashinfo says it came from, never over a file that is
// there now, and removes the .trashinfo. Answers the path it went back to, empty on failure
// (the file then stays in the trash).
std::string restoreFromTrash(const Trashed& trashed);

// The bytes of `path` percent-encoded as a .trashinfo's Path wants them ("/" and the
// unreserved characters stay), and back.
std::string percentEncoded(const std::string& path);
std::string percentDecoded(const std::string& text);

} // namespace review
