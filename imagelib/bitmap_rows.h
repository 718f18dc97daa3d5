// A bitmap's pixels as 24-bit top-down rows, fetched through GetDIBits into blocks of the
// caller's: the whole picture at once, or a band of rows at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "wingdi.h"

class BitmapRows {
public:
    // width and height as the bitmap's format query reported them, both at least 1.
    BitmapRows(HDC screen, HBITMAP bitmap, int32_t width, int32_t height);

    int32_t width() const { return static_cast<int32_t>(request.biWidth); }
    int32_t height() const { return -request.biHeight; }
    // Bytes from one row to the next in a block: three per pixel, padded to 4.
    uint64_t stride() const;

    // Fills block with rows [first, first + count) of the picture; "Error Getting Bitmap Bits"
    // unless the layer hands over every one of them (a bitmap deleted half-way, say). Several
    // threads may fetch at once, each into a block of its own.
    void fetch(int32_t first, int32_t count, unsigned char* block) const;

private:
    HDC screen;
    HBITMAP bitmap;
    BITMAPINFOHEADER request{};
};

// Rows of one size in one block, with their row table.
struct RowBlock {
    RowBlock(int32_t count, uint64_t rowBytes);
    std::unique_ptr<unsigned char[]> bytes;
    std::unique_ptr<unsigned char*[]> rows;
};

// One band's block under a row table that spans the whole picture: entry y points at slot
// y mod band of the block, so a writer that takes its rows in order can index them by
// picture row as it would the whole picture. Only the rows of the band last fetched hold
// pixels.
class BandedRows {
public:
    BandedRows(const BitmapRows& source, int32_t bandRows);

    // Fetches the band that starts at row first; the rows it holds.
    int32_t fetch(int32_t first);
    unsigned char* bits() const { return block.bytes.get(); }
    unsigned char** rows() const { return table.get(); }

private:
    const BitmapRows& source;
    int32_t bandRows;
    RowBlock block;
    std::unique_ptr<unsigned char*[]> table;
};
