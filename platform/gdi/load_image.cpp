// LoadImageA for BMP files, decoded by stb_image and kept as a 24-bit bitmap of the layer.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "gdi_objects.h"

// Only the BMP decoder: a file of another format under a .bmp name is not a bitmap. No
// failure strings, so stb keeps no writable global state.
#define STB_IMAGE_STATIC
// The pixels may become a bitmap's own, which the layer releases with free().
#define STBI_MALLOC(size) std::malloc(size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_FAILURE_STRINGS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
struct PixelsFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// stb reads zeros past the end of a short file, so a few header bytes claiming a big
// picture would cost a full-size decode. A file too short for the rows its header claims
// is no bitmap (the last row's padding may be missing). 64-bit sums: width and rows are
// within the pixel cap, the offset is 32-bit.
bool holdsItsPixels(FILE* file, uint64_t width, uint64_t rows) {
    unsigned char header[30] = {};
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fread(header, 1, sizeof header, file) != sizeof header ||
        std::fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    const auto le32 = [&header](size_t at) {
        return static_cast<uint32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16) |
               static_cast<uint32_t>(header[at + 3]) << 24;
    };
    const uint64_t pixelsAt = le32(10);
    const uint32_t headerSize = le32(14);
    const size_t at = headerSize == 12 ? 24 : 28;
    const unsigned bitCount = header[at] | header[at + 1] << 8;
    if (bitCount == 0 || bitCount > 32) {
        return true; // stb refuses these itself
    }
    const uint64_t lastRow = (width * bitCount + 7) / 8;
    const uint64_t needed =
        pixelsAt + (rows - 1) * wingdi::dibStride(static_cast<int64_t>(width), bitCount) + lastRow;
    return static_cast<uint64_t>(size) >= needed;
}

HBITMAP loadBmpFile(const char* path, bool dibSection) {
    const std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (file == nullptr) {
        return nullptr;
    }
    // Size first, from the header alone: stb decodes into up to four bytes a pixel (within
    // its own dimension caps), and a picture whose bitmap we would refuse is not decoded.
    int width = 0;
    int height = 0;
    int components = 0;
    if (stbi_info_from_file(file.get(), &width, &height, &components) == 0 || width <= 0) {
        return nullptr;
    }
    // The header's own height: negative for a top-down file.
    const uint64_t rows = height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height))
                                     : static_cast<uint64_t>(height);
    if (rows == 0 || static_cast<uint64_t>(width) * rows * 4 > WINGDI_MAX_PIXEL_BYTES ||
        !holdsItsPixels(file.get(), static_cast<uint64_t>(width), rows)) {
        return nullptr;
    }
    std::unique_ptr<stbi_uc, PixelsFree> rgb(
        stbi_load_from_file(file.get(), &width, &height, &components, 3));
    if (rgb == nullptr) {
        return nullptr;
    }
    // stb gives top-down rows of red, green, blue with no padding; ours are blue first.
    // When a row needs no padding its buffer becomes the bitmap, so a big picture is not
    // held twice.
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::unique_ptr<wingdi::Bitmap> bitmap;
    if (rowBytes % 4 == 0) {
        bitmap = wingdi::makeBitmap(width, -height, 24, rgb.get());
        if (bitmap == nullptr) {
            return nullptr;
        }
        rgb.release();
        unsigned char* px = bitmap->bits;
        unsigned char* const end = px + rowBytes * static_cast<size_t>(height);
        for (; px != end; px += 3) {
            std::swap(px[0], px[2]);
        }
    } else {
        bitmap = wingdi::makeBitmap(width, -height, 24);
        if (bitmap == nullptr) {
            return nullptr;
        }
        const stbi_uc* in = rgb.get();
        for (int y = 0; y < height; ++y) {
            unsigned char* out = bitmap->row(y);
            for (int x = 0; x < width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    }
    bitmap->dibSection = dibSection;
    return wingdi::registerBitmap(std::move(bitmap));
}

} // namespace

extern "C" {

WINGDI_API HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy,
                             UINT flags) {
    // Only bitmaps from files, at their own size: no resources, icons or stretching.
    if (instance != nullptr || name == nullptr || type != IMAGE_BITMAP ||
        (flags & LR_LOADFROMFILE) == 0 || cx != 0 || cy != 0) {
        return nullptr;
    }
    return loadBmpFile(name, (flags & LR_CREATEDIBSECTION) != 0);
}

} // extern "C"
