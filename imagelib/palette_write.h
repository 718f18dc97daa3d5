// A bitmap reduced to palette indices and written as GIF, in the quantizer's two passes over
// the bitmap's rows, each fetched a band at a time: the colours counted (over a few threads
// for a big picture), the header written with the palette, then the dither on the calling
// thread with the LZW coder a band behind it on a thread of its own. The file, the debug
// texts and the progress messages are those of quantizing the whole picture first and then
// calling WriteHeader and WriteRows; every progress message is sent from the calling thread.
#pragma once

#include <cstdint>

#include "bitmap_rows.h"
#include "image_info.h"
#include "write_gif.h"

struct PaletteWriteShape {
    int32_t bandRows = 1;     // rows per band, fetched and of indices
    int32_t bands = 1;        // bands between the dither and the coder
    bool coderThread = false; // false: each band dithered, then coded, on the calling thread
    int32_t countThreads = 1; // threads counting colours, the calling one among them
};

// The shape for a picture of width x height (both at least 1): bands of about 64 Ki pixels,
// four in the ring; the coder on its own thread once there are two bands; a counting thread
// for each 1 Mi pixels, up to four.
PaletteWriteShape paletteWriteShape(int32_t width, int32_t height);

// Reads info.width, height and progressWindow; hands the palette to info (the caller releases
// it) and codes every row of source through the writer, whose file is open. Throws what the
// fetch, the quantizer and the writer throw; a failure on any thread stops the others, and no
// thread it started outlives the call.
void writeThroughPalette(ImageInfo& info, CWriteGIF& writer, const BitmapRows& source,
                         const PaletteWriteShape& shape);
