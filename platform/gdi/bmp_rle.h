// The run-length pixel streams of BMP files (BI_RLE8 and BI_RLE4), expanded to palette indices.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

namespace wingdi {

// Hands over one expanded row: its number in the file's order (0 is the picture's bottom row)
// and width palette indices, one byte a pixel, valid until the call returns.
using RleRowSink = std::function<void(size_t row, const unsigned char* indices)>;

// Expands the stream that starts at the file's current position and runs at most to the end of
// the file (the header's image size is not trusted); bitCount is 8 for BI_RLE8 and 4 for
// BI_RLE4. Every row of the picture goes to takeRow once, in order, the ones the stream never
// reaches included, so only one row is held at a time.
//
// The stream only draws: pixels it skips (by an end of line, a delta or an early end) are
// index 0, what a new palette bitmap holds before a stream is drawn into it. A damaged stream
// is clipped, never wrapped: pixels past a row's end are dropped, a move past the last row
// ends the picture, and a stream cut short leaves what it had drawn. False, with rows left
// out, only when reading the file fails.
bool expandRle(FILE* file, unsigned bitCount, size_t width, size_t rows, const RleRowSink& takeRow);

} // namespace wingdi
