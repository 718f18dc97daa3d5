// A JPEG's EXIF orientation, applied to the picture as it is shown: the file is never touched
// and the library's bitmap is read as it is. The tag is read with libexif (Debian's maintained
// EXIF reader) from the file's first bytes, where the APP1 segment must be.
#pragma once

#include "wingdi.h"

// The orientation tag (1 to 8) of the JPEG open at `fd`, read without moving its offset; 1
// when it has none, or no valid one.
int exifOrientation(int fd);

// `bitmap` turned and mirrored as `orientation` says a viewer shows it: a new 24-bit
// top-down section, the given one deleted. The given one as it is for orientation 1 (or one
// unknown), and when there is no memory for the new one.
HBITMAP orientedBitmap(HBITMAP bitmap, int orientation);
