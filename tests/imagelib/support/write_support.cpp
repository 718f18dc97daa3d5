/*
 * Turns test pictures into what the image library takes in, and its output back into something a
 * test can compare. A picture becomes a DIB section through Bitmap, or packed rows through
 * RowBlock; quantize() runs the quantizer over those rows, and writePlainGif() passes the
 * resulting palette and indices to the GIF writer. readGif() then decodes a file with giflib,
 * independently of the writer. Colours go blue, green, red throughout, in pixels and palette
 * planes alike. The thread counts and the collected debug texts belong to the whole process, so
 * whatever else runs in it shows up in them.
 */
#include "write_support.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <gif_lib.h>

#include "image_info.h"
#include "quantizer.h"
#include "write_gif.h"

namespace writetest {

Bitmap::Bitmap(const Pixels& picture) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    // A negative height makes row 0 the top row, so the copy below needs no flip.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (handle == nullptr) {
        throw std::runtime_error("CreateDIBSection refused the test picture");
    }
    // DIB rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of pixels and a
    // stride of 16, a width of 4 exactly 12.
    const size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t{3};
    auto* rows = static_cast<unsigned char*>(bits);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const Bgr c = picture.at(x, y);
            unsigned char* px = rows + y * stride + x * 3;
            px[0] = c.b;
            px[1] = c.g;
            px[2] = c.r;
        }
    }
}

Bitmap::~Bitmap() {
    DeleteObject(handle);
}

// The noise generator carries its state from one pixel to the next, so the result depends on
// makePixels visiting positions row by row; the same size and seed then give the same picture.
Pixels photoLike(int32_t width, int32_t height, unsigned seed) {
    uint32_t state = seed * 2654435761u + 1;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The top byte modulo 9 is 0 to 8, so the noise runs from -4 to 4.
        return static_cast<int>((state >> 24) % 9) - 4;
    };
    auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    return makePixels(width, height, [&](int32_t x, int32_t y) {
        // Red climbs from 40 at the left edge to 220 at the right; the divisor falls back to 1 so
        // that a one-pixel width does not divide by zero.
        const int r = 40 + 180 * x / (width > 1 ? width - 1 : 1);
        const int g = 30 + 200 * y / (height > 1 ? height - 1 : 1);
        const int b = 128 + ((x * 7 + y * 3) % 97) - 48;
        // Braces evaluate their items left to right, which fixes the noise draws as blue, green,
        // red; plain function arguments would leave that order open.
        return Bgr{clamp(b + noise()), clamp(g + noise()), clamp(r + noise())};
    });
}

Pixels noiseLike(int32_t width, int32_t height, unsigned seed) {
    return makePixels(width, height, [seed](int32_t x, int32_t y) {
        // Unsigned arithmetic wraps, so large positions are well defined, and each pixel depends
        // on its own position and the seed alone.
        const uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
        return Bgr{static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8),
                   static_cast<unsigned char>(h >> 16)};
    });
}

void writePlainGif(const Pixels& picture, FILE* file, HWND progress) {
    const Quantized q = quantize(picture);
    unsigned char store[768];
    // The palette is three planes of 256 bytes in one block: entry 10 has its blue at 10, green at
    // 266 and red at 522.
    unsigned char* planes[3] = {store, store + 256, store + 512};
    for (int i = 0; i < 256; ++i) {
        store[i] = q.palette[i].b;
        store[256 + i] = q.palette[i].g;
        store[512 + i] = q.palette[i].r;
    }
    // The row pointers must be to writable bytes and q is const, hence the copy; it has to outlive
    // the writer calls below.
    Bytes indices = q.indices;
    std::vector<unsigned char*> rows;
    for (int32_t y = 0; y < picture.height; ++y) {
        rows.push_back(indices.data() + static_cast<size_t>(y) * picture.width);
    }
    ImageInfo info;
    info.width = picture.width;
    info.height = picture.height;
    info.bytesPerPixel = 1; // the rows hold indices already
    info.bitsPerSample = 8;
    info.paletteSize = 256;
    info.palette = planes;
    info.rows = rows.data();
    info.progressWindow = progress;
    CWriteGIF writer(info);
    writer.file = file;
    writer.WriteHeader(info);
    writer.WriteRows(info, info.height);
    writer.Finish(info);
}

size_t threadCount() {
    // ThreadSanitizer's run time starts a thread of its own with the first one the process
    // makes; one thread is made and joined first, so that one is counted from the start.
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)settled;
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Returns at once if the count is already low enough. When the time runs out it returns the count
// still too high, leaving the caller's expectation to fail.
size_t threadCountOnceAtMost(size_t before) {
    // A joined thread may still be listed for a moment while the kernel finishes its exit, and
    // one left over from an earlier case may have inflated `before`; only a thread that stays
    // is one left behind. On a loaded machine the exit can take a while, hence the long bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t count = threadCount();
    while (count > before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threadCount();
    }
    return count;
}

GifView readGif(const std::string& path) {
    GifView view;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        view.error = GifErrorString(error);
        return view;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // The error text has to be taken before the close, which frees gif.
        view.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return view;
    }
    view.screenWidth = gif->SWidth;
    view.screenHeight = gif->SHeight;
    view.imageCount = gif->ImageCount;
    // The global table is optional in a GIF; without one globalTable stays empty.
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            view.globalTable.push_back(Bgr{c.Blue, c.Green, c.Red});
        }
    }
    if (gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        view.imageWidth = image.ImageDesc.Width;
        view.imageHeight = image.ImageDesc.Height;
        view.interlaced = image.ImageDesc.Interlace;
        view.localTable = image.ImageDesc.ColorMap != nullptr;
        const size_t n = static_cast<size_t>(view.imageWidth) * view.imageHeight;
        // The raster belongs to gif, so it is copied out before the file is closed.
        view.indices.assign(image.RasterBits, image.RasterBits + n);
    }
    DGifCloseFile(gif, &error);
    return view;
}

RowBlock::RowBlock(const Pixels& picture) {
    const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
    // Sized once, before any row pointer is taken: a later resize could move the buffer and leave
    // the pointers dangling. Rows have no padding, so at width 5 row 1 starts at byte 15.
    bytes.resize(rowBytes * picture.height);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const Bgr c = picture.at(x, y);
            unsigned char* px = bytes.data() + y * rowBytes + x * 3;
            px[0] = c.b;
            px[1] = c.g;
            px[2] = c.r;
        }
    }
    for (int32_t y = 0; y < picture.height; ++y) {
        rows.push_back(bytes.data() + y * rowBytes);
    }
}

// Goes over the picture twice, one row per call, with the quantizer's state kept in info between
// the calls. Each pass must be closed with endPass before the next begins.
Quantized quantize(const Pixels& picture) {
    RowBlock source(picture);
    Quantized out;
    out.indices.resize(static_cast<size_t>(picture.width) * picture.height);
    std::vector<unsigned char*> indexRows;
    for (int32_t y = 0; y < picture.height; ++y) {
        indexRows.push_back(out.indices.data() + static_cast<size_t>(y) * picture.width);
    }
    ImageInfo info;
    info.width = picture.width;
    info.height = picture.height;
    info.bytesPerPixel = 3;
    createQuantizer(info);
    QuantizerState* q = quantizerOf(info);
    beginPass(info, true);
    for (int32_t y = 0; y < picture.height; ++y) {
        q->processRows(info, &source.rows[y], &indexRows[y], 1);
    }
    q->endPass(info);
    out.colorCount = q->colorCount;
    beginPass(info, false);
    for (int32_t y = 0; y < picture.height; ++y) {
        q->processRows(info, &source.rows[y], &indexRows[y], 1);
    }
    q->endPass(info);
    // All 256 entries are copied, whatever colorCount says, and before the arrays that hold them
    // are deleted.
    for (int i = 0; i < 256; ++i) {
        out.palette[i] = Bgr{info.palette[0][i], info.palette[1][i], info.palette[2][i]};
    }
    delete[] info.paletteStore;
    delete[] info.palette;
    return out;
}

namespace {
// One list serves every DebugTexts, because the sink is a plain function with no object to write
// to. Two alive at once would clear each other's texts.
std::vector<std::string>& collected() {
    static std::vector<std::string> texts;
    return texts;
}
void collect(const char* text) {
    collected().emplace_back(text);
}
} // namespace

DebugTexts::DebugTexts() {
    collected().clear();
    SetDebugStringSink(&collect);
}

DebugTexts::~DebugTexts() {
    // The sink goes first, so no text can arrive after the list is cleared.
    SetDebugStringSink(nullptr);
    collected().clear();
}

const std::vector<std::string>& DebugTexts::texts() const {
    return collected();
}

// A file that cannot be opened gives an empty result, not an exception.
Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Least significant byte first: 2C 01 00 00 reads as 300. Each byte is widened to unsigned before
// shifting, since a top byte of 128 or more would not fit a signed int; at() throws if the four
// bytes run past the end.
uint32_t le32(const Bytes& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes.at(offset)) |
           static_cast<uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<uint32_t>(bytes.at(offset + 2)) << 16 |
           static_cast<uint32_t>(bytes.at(offset + 3)) << 24;
}

uint16_t le16(const Bytes& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

} // namespace writetest
