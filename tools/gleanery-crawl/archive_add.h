// gleanery-crawl --archive-add DIR: the pictures a folder holds, hashed into the archive, with
// a line of progress every hundred files and one to sum up; Ctrl+C stops after the picture in
// hand (what was recorded stays).
#pragma once

#include <string>

// The exit status: 0 when the folder was read to its end or stopped, 1 when the folder cannot
// be read or the archive cannot be used.
int addFolderCommand(const std::string& folder, const std::string& archivePath);
