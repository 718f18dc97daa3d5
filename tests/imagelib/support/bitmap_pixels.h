// Reads any bitmap of the GDI layer back through GetDIBits, the way a program would.
#pragma once

#include "bmp_file.h"
#include "wingdi.h"

namespace imagetest {

// The bitmap's pixels, top-down; an empty result (width 0) when GetDIBits refuses it.
Pixels pixelsOf(HBITMAP bitmap);

// The bitmap's own format as the format query reports it (bit count, size).
BITMAPINFOHEADER formatOf(HBITMAP bitmap);

} // namespace imagetest
