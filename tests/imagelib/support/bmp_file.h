// Builds BMP files in memory (BITMAPFILEHEADER + BITMAPINFOHEADER, BI_RGB), and writes
// test files into a temporary directory that goes away with the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

using Bytes = std::vector<unsigned char>;

struct Bgr {
    unsigned char b = 0, g = 0, r = 0;
    bool operator==(const Bgr&) const = default;
};

// A picture as pixels, row 0 at the top.
struct Pixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Bgr> data; // width * height, top-down

    Bgr at(int32_t x, int32_t y) const { return data[static_cast<size_t>(y) * width + x]; }
};

// A BMP file of the picture at bitCount 1, 4, 8 (palette of the picture's distinct colours,
// which must fit), 16 (5-5-5: each channel keeps its top five bits), 24 or 32, stored
// top-down (negative height) or bottom-up.
Bytes bmpFile(const Pixels& picture, int bitCount, bool topDown = false);

// How many colours a test picture may use, so that it fits the file it is stored in.
enum class Colours {
    Many,    // a different colour at every pixel: 8 bits (up to 256 pixels), 24 and 32
    Sixteen, // 16 colours of 5-bit channels: every depth from 4 bits on, 16-bit included
    Two,     // black and white: every depth
};

// A small picture in which no two rows and no two columns are alike in the corners, so a
// flip or a mirror shows.
Pixels testPattern(int32_t width, int32_t height, Colours colours = Colours::Many);

// A directory under the system's temporary directory, removed with all it holds.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return dir; }
    // Writes bytes into a file of that name here and returns its path.
    std::string write(const std::string& name, const Bytes& bytes) const;
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::string dir;
};

} // namespace imagetest
