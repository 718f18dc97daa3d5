// Helpers of the JPEG and PNG tests: libjpeg and libpng used directly as the independent
// decoders, PNG files of every layout made with libpng, JPEG files made with ImageMagick,
// and a view of the DIB section a read returns.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "wingdi.h"

namespace jpegpngtest {

using imagetest::Bytes;

// A picture as a decoder of our own choosing delivers it: rows packed without padding,
// samples in the file's order (red first for colour).
struct Decoded {
    std::string error; // empty when the decoder read the file
    int32_t width = 0;
    int32_t height = 0;
    int channels = 0;
    Bytes data;
    const unsigned char* row(int32_t y) const {
        return data.data() + static_cast<size_t>(y) * width * channels;
    }
};

// libjpeg with its default decompression parameters (red-first colour, one byte grey).
Decoded libjpegDecode(const std::string& path);

// libpng with the transforms our reader asks for, in the same order, except that colour
// comes out red first; screenGamma is what SCREEN_GAMMA amounts to.
Decoded libpngDecode(const std::string& path, double screenGamma = 2.0);

// The pixel memory of a DIB section as GetObjectA describes it.
struct Dib {
    int32_t width = 0;
    int32_t height = 0;
    int bitCount = 0;
    int32_t stride = 0;
    const unsigned char* bits = nullptr;
    const unsigned char* row(int32_t y) const { return bits + static_cast<size_t>(y) * stride; }
};
std::optional<Dib> dibOf(HBITMAP bitmap);

// Our section's pixels equal the decoder's: one grey byte per pixel in an 8-bit section, or
// blue, green, red in a 24-bit one.
testing::AssertionResult sameAsDecoder(HBITMAP bitmap, const Decoded& reference);

// A PNG file written by libpng: the layout and the chunks to include.
struct PngSpec {
    int32_t width = 16;
    int32_t height = 16;
    int colorType = 2; // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    bool transparency = false; // a tRNS chunk (alpha per palette entry, or a colour key)
    bool background = false;   // a bKGD chunk
    std::optional<double> gamma;
    std::optional<int> srgbIntent;
    // Sample values by position, before packing; the default is a pattern that covers the
    // whole range of the bit depth. Used with width * height * channels samples.
    std::vector<uint16_t> samples;
};
Bytes pngFile(const PngSpec& shape);

// The PNG's chunks in order, by type ("IHDR", "IDAT", ...).
std::vector<std::string> pngChunkTypes(const Bytes& file);
// Replaces the chunk's data and recomputes its CRC; the first chunk of that type.
Bytes withChunkData(const Bytes& file, const std::string& type, const Bytes& data);
// Offset of the first chunk of that type (its length field), or npos.
size_t chunkOffset(const Bytes& file, const std::string& type);

// Runs ImageMagick's convert with the arguments; true when it succeeded.
bool convert(const std::string& arguments);

// Offset of the first marker 0xFF code in a JPEG stream (the 0xFF), or npos.
size_t markerOffset(const Bytes& jpeg, unsigned char code);

Bytes readBytes(const std::string& path);

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string variable;
    std::optional<std::string> previous;
};

} // namespace jpegpngtest
