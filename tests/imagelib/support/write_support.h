// Helpers of the writer and quantizer tests: bitmaps made from pictures, giflib's view of a
// GIF we wrote, our quantizer driven the way the write entry point drives it, debug texts.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "wingdi.h"

namespace writetest {

using imagetest::Bgr;
using imagetest::Bytes;
using imagetest::Pixels;

// A 24-bit top-down DIB section holding the picture, deleted with the object.
class Bitmap {
public:
    explicit Bitmap(const Pixels& picture);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap();
    HBITMAP get() const { return handle; }

private:
    HBITMAP handle = nullptr;
};

// A picture from a function of the position.
template <typename F> Pixels makePixels(int32_t width, int32_t height, F colourAt) {
    Pixels p;
    p.width = width;
    p.height = height;
    p.data.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            p.data[static_cast<size_t>(y) * width + x] = colourAt(x, y);
        }
    }
    return p;
}

// Smooth gradients with a little deterministic noise: many colours, like a photograph.
Pixels photoLike(int32_t width, int32_t height, unsigned seed);

// What giflib reads from a GIF file.
struct GifView {
    std::string error; // empty when giflib read the file
    int screenWidth = 0, screenHeight = 0;
    int imageWidth = 0, imageHeight = 0;
    int imageCount = 0;
    bool interlaced = false;
    bool localTable = false;
    std::vector<Bgr> globalTable; // as many entries as the file's table holds
    Bytes indices;                // first image, display order
};
GifView readGif(const std::string& path);

// Our quantizer over the picture, in the calling order of the write entry point.
struct Quantized {
    std::array<Bgr, 256> palette{};
    int colorCount = 0;
    Bytes indices; // width * height
};
Quantized quantize(const Pixels& picture);

// Pixels of unrelated colours (a hash of the position): many colours and little for LZW to
// find, so the file is big.
Pixels noiseLike(int32_t width, int32_t height, unsigned seed);

// The GIF the write entry point makes of a picture, made the plain way: the whole picture
// quantized as quantize() does, then every index row handed to the GIF writer at once. The
// writer's progress messages go to progress; its failures are thrown as RastrelError.
void writePlainGif(const Pixels& picture, FILE* file, HWND progress = nullptr);

// The threads the process has now.
size_t threadCount();
// The threads the process has once no more than `before` are listed, waiting (bounded) for
// threads that have been joined to leave the kernel's list; more than `before` means one was
// left behind.
size_t threadCountOnceAtMost(size_t before);

// Picture rows as the quantizer takes them: width * 3 bytes each, blue first.
struct RowBlock {
    explicit RowBlock(const Pixels& picture);
    Bytes bytes;
    std::vector<unsigned char*> rows;
};

// Collects OutputDebugStringA texts while it lives.
class DebugTexts {
public:
    DebugTexts();
    DebugTexts(const DebugTexts&) = delete;
    DebugTexts& operator=(const DebugTexts&) = delete;
    ~DebugTexts();
    const std::vector<std::string>& texts() const;
};

Bytes fileBytes(const std::string& path);
uint32_t le32(const Bytes& bytes, size_t offset);
uint16_t le16(const Bytes& bytes, size_t offset);

} // namespace writetest
