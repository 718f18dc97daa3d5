// The GIF decoding budget, shared by _Read_File's reader and the frame decoder: a picture may
// be no larger than its LZW data can cover. A code of w bits stands for at most 2^w pixels
// and codes are at least 3 bits wide, so a byte of data yields at most 4096 / 12 x 8 = 2731
// pixels (a full 4096-entry table, 12-bit codes each giving its longest string). A real
// file never beats that; only a header claiming far more than its data holds (a 35-byte
// file claiming 16384 x 16384) does, and such a picture would be blank past the data's end.
// Every picture may also be as large as the base, so short or cut-off small files still
// read; the base costs a few megabytes and milliseconds at most.
#pragma once

#include <cstdint>

// What any GIF may fill whatever its data: 1 Mi pixels (3 MiB of 24-bit section).
constexpr std::uint64_t kGifBasePixels = std::uint64_t{1} << 20;

// The most pixels one byte of LZW data can give.
constexpr std::uint64_t kGifPixelsPerDataByte = 2731;

// The pixels dataBytes of LZW data may fill.
constexpr std::uint64_t gifCoverablePixels(std::uint64_t dataBytes) {
    // Capped far above any picture the library can hold, so the product cannot wrap.
    const std::uint64_t capped = dataBytes < (std::uint64_t{1} << 40) ? dataBytes
                                                                       : std::uint64_t{1} << 40;
    return kGifBasePixels + kGifPixelsPerDataByte * capped;
}

constexpr const char* kGifTooComplex = "GIF File Too Complex";
