// Run-length BMP files (BI_RLE8, BI_RLE4) for the loader's tests: built around a hand-made
// stream, encoded from a palette picture, or written and decoded by ImageMagick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_file.h"

namespace rletest {

using imagetest::Bgr;
using imagetest::Bytes;
using imagetest::Pixels;

constexpr uint32_t kRle8 = 1; // BI_RLE8, at 8 bits
constexpr uint32_t kRle4 = 2; // BI_RLE4, at 4 bits

// A picture of palette indices, row 0 at the top.
struct IndexedPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Bgr> table;
    std::vector<unsigned char> indices; // width * height, top-down

    // Its colours; an index past the table is black.
    Pixels colours() const;
};

// A BMP file with a 40-byte header, the table and then the stream. height is stored as given
// (negative for top-down), the bit count is the one the compression goes with, and
// biSizeImage is the stream's size.
Bytes rleFile(int32_t width, int32_t height, uint32_t compression, const std::vector<Bgr>& table,
              const Bytes& stream);

// The picture as a stream: repeats as encoded runs, the rest as absolute runs (word padding
// included), an end of line after each row but the top one, an end of bitmap. With
// skipZeros, stretches of index 0 are skipped instead: by deltas (along a row or up the
// picture), ends of line and an early end of bitmap.
Bytes encodeRle(const IndexedPicture& picture, uint32_t compression, bool skipZeros = false);

// The palette picture of a plain (BI_RGB) 1-, 4- or 8-bit BMP file with a 40-byte header.
IndexedPicture plainPalettePicture(const Bytes& file);

// Header fields of a BMP file, little-endian.
uint32_t field32(const Bytes& file, size_t at);
uint32_t field16(const Bytes& file, size_t at);
void setField32(Bytes& file, size_t at, uint32_t value);
void setField16(Bytes& file, size_t at, uint32_t value);

Bytes readFile(const std::string& path);

// ImageMagick's convert with these arguments; true when it succeeded.
bool convert(const std::vector<std::string>& arguments);

// What ImageMagick reads from a file: the compression it reports, as identify would ("RLE",
// "None"), and its own decode as 8-bit colours. Both empty when it fails or calls the file
// damaged.
struct MagickRead {
    std::string compression;
    Pixels pixels;
};
MagickRead magickRead(const std::string& path, int32_t width, int32_t height);

} // namespace rletest
