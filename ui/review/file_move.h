// The gallery's file steps below any window: whether a name is taken, a rename that never
// replaces, a move that may cross file systems, and the free name in the transfer folder.
#pragma once

#include <string>

namespace review {

// Whether anything is at the path, a dangling link too.
bool exists(const std::string& path);

// A rename on one file system, never over a file that appeared since the name was chosen (a
// plain rename would replace it); a file system without the no-replace rename gets a hard link
// and an unlink instead. Answers 0, or the errno of the failure.
int renameNoReplace(const std::string& source, const std::string& target);

// The file move: a rename, or, across file systems, a copy (mode kept) followed by removing the
// source. Answers false on a real failure, leaving the source where it was and no copy behind.
bool moveFile(const std::string& source, const std::string& target);

// `target` when nothing is there, else the first free of stem-1 ... stem-99 + tail, the suffix
// four characters from the end (sunset.jpg: sunset-1.jpg; photo.jpeg: photo.-1jpeg). Empty when
// all 99 are taken.
std::string freeTarget(const std::string& target);

} // namespace review
