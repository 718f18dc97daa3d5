// Pictures collected before the archive existed: a folder's pictures hashed and recorded, so
// that the options that ask the archive know them too. Used by File > "Add Folder to
// Archive..." and gleanery-crawl --archive-add.
#pragma once

#include "picture_archive.h"

#include <functional>
#include <string>

struct FolderIntake {
    int pictures = 0; // picture files found in the folder
    int added = 0;    // recorded now
    int known = 0;    // the archive had them already, under this name in this folder
    int unreadable = 0;
    bool stopped = false; // `goOn` said no before the end
};

// Records every picture of `folder` (its own files, not its subfolders, no hidden ones: a GIF,
// JPEG or PNG by its first bytes) in the archive with `state`. `goOn(done, total)` is asked
// before each file (for progress and Stop); false stops there, what was recorded stays.
// What it did, in one line: "Added 2 of 3 pictures to the archive from DIR (1 known already,
// 0 unreadable)." ("Stopped: added ..." when stopped).
std::string intakeSummary(const FolderIntake& done, const std::string& folder);

FolderIntake addFolderToArchive(PictureArchive& archive, const std::string& folder,
                                PictureState state,
                                const std::function<bool(int done, int total)>& goOn);
