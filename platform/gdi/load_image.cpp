// LoadImageA for BMP files, kept as a 24-bit top-down bitmap of the layer: plain files are
// read row by row straight into it, run-length ones expanded row by row into it, the other
// kinds are decoded by stb_image.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "bmp_rle.h"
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

// The header fields that decide how the pixels are laid out in the file. Kept as the file
// has them: the checks below reason about stb's own rules on the same numbers.
struct BmpHeader {
    bool magic = false; // starts with "BM"
    uint32_t pixelsAt = 0;
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0; // negative for a top-down file
    unsigned planes = 0;
    unsigned bitCount = 0;
    uint32_t compression = 0;
};

// The two run-length kinds, which stb does not read.
constexpr uint32_t kCompressionRle8 = 1;        // BI_RLE8
constexpr uint32_t kCompressionRle4 = 2;        // BI_RLE4
constexpr uint64_t kStbMaxDimension = 1u << 24; // stb's cap, kept so every path agrees

bool readHeader(FILE* file, BmpHeader& out) {
    unsigned char header[34] = {};
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(header, 1, sizeof header, file) < 30) {
        return false;
    }
    const auto le32 = [&header](size_t at) {
        return static_cast<uint32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16) |
               static_cast<uint32_t>(header[at + 3]) << 24;
    };
    out.pixelsAt = le32(10);
    out.headerSize = le32(14);
    const auto le16 = [&header](size_t at) { return header[at] | header[at + 1] << 8; };
    out.magic = header[0] == 'B' && header[1] == 'M';
    if (out.headerSize == 12) {
        out.width = le16(18);
        out.height = le16(20);
        out.planes = le16(22);
        out.bitCount = le16(24);
        out.compression = 0;
    } else {
        out.width = static_cast<int32_t>(le32(18));
        out.height = static_cast<int32_t>(le32(22));
        out.planes = le16(26);
        out.bitCount = le16(28);
        out.compression = le32(30);
    }
    return true;
}

// The file's size, leaving it at its start; negative when it cannot be told.
long sizeOf(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const long size = std::ftell(file);
    return std::fseek(file, 0, SEEK_SET) == 0 ? size : -1;
}

// stb reads zeros past the end of a short file, so a few header bytes claiming a big
// picture would cost a full-size decode. A file too short for the rows its header claims
// is no bitmap (the last row's padding may be missing). 64-bit sums: width and rows are
// within the pixel cap, the offset is 32-bit.
bool holdsItsPixels(FILE* file, const BmpHeader& header, uint64_t width, uint64_t rows) {
    const long size = sizeOf(file);
    if (size < 0) {
        return false;
    }
    if (header.bitCount == 0 || header.bitCount > 32) {
        return true; // stb refuses these itself
    }
    const uint64_t lastRow = (width * header.bitCount + 7) / 8;
    const uint64_t needed =
        header.pixelsAt +
        (rows - 1) * wingdi::dibStride(static_cast<int64_t>(width), header.bitCount) + lastRow;
    return static_cast<uint64_t>(size) >= needed;
}

// Plain uncompressed files (1, 4, 8, 24 and 32 bits), the ones almost every program writes,
// have rows that can be read straight into the bitmap: one pass instead of stb's
// byte-at-a-time decode plus a reorder. Each gets the meaning stb gives it. The oldest
// (12-byte) header is read here too, as its colour entries are three bytes: stb sizes that
// table four entries short and leaves the last colours as whatever its memory held.
enum class Route { Stb, Direct, Refuse };

struct Layout {
    Route route = Route::Stb;
    int tableEntries = 0; // for 1 to 8 bits
    int entryBytes = 4;   // 3 after the 12-byte header
};

// The colour table is sized by the gap before the pixels, not by biClrUsed. With no room for
// one entry, stb would colour the picture from uninitialised memory when the pixels start
// inside the header, so such a file is refused, as an empty table is.
Layout paletteLayout(const BmpHeader& header) {
    const int64_t tableBytes = static_cast<int64_t>(header.pixelsAt) - 14 - header.headerSize;
    const int entryBytes = header.headerSize == 12 ? 3 : 4;
    if (tableBytes < entryBytes || tableBytes / entryBytes > 256) {
        return {Route::Refuse, 0, entryBytes};
    }
    return {Route::Direct, static_cast<int>(tableBytes / entryBytes), entryBytes};
}

Layout layoutOf(const BmpHeader& header, int width, uint64_t rows) {
    const uint32_t h = header.headerSize;
    if ((h != 12 && h != 40 && h != 56 && h != 108 && h != 124) || header.compression != 0 ||
        static_cast<uint64_t>(width) > kStbMaxDimension || rows > kStbMaxDimension ||
        header.pixelsAt > INT32_MAX) {
        return {};
    }
    const int64_t tableBytes = static_cast<int64_t>(header.pixelsAt) - 14 - h;
    const int entryBytes = h == 12 ? 3 : 4;
    switch (header.bitCount) {
    case 24:
    case 32:
        // stb insists that the pixels follow the header with no gap; it has no masks for a
        // 32-bit file under the 12-byte header and refuses it.
        if (h == 12 && header.bitCount == 32) {
            return {};
        }
        return {tableBytes == 0 ? Route::Direct : Route::Stb, 0, entryBytes};
    case 1:
    case 4:
    case 8:
        return paletteLayout(header);
    default:
        return {};
    }
}

// Palette pixels as 3-byte colours: 4-byte stores, each overwriting the spare byte of the one
// before; the last pixel takes three so nothing lands past the row.
template <typename IndexAt>
void expandRow(const uint32_t* colors, int width, unsigned char* out, IndexAt indexAt) {
    for (int x = 0; x + 1 < width; ++x, out += 3) {
        std::memcpy(out, &colors[indexAt(x)], 4);
    }
    std::memcpy(out, &colors[indexAt(width - 1)], 3);
}

// The colour table as blue | green << 8 | red << 16; indices past the table read as black.
bool readColours(FILE* file, const BmpHeader& header, const Layout& layout,
                 uint32_t (&colors)[256]) {
    std::fill(std::begin(colors), std::end(colors), 0);
    unsigned char table[256 * 4];
    const size_t bytes = static_cast<size_t>(layout.tableEntries) * layout.entryBytes;
    if (std::fseek(file, 14 + static_cast<long>(header.headerSize), SEEK_SET) != 0 ||
        std::fread(table, 1, bytes, file) != bytes) {
        return false;
    }
    for (int i = 0; i < layout.tableEntries; ++i) {
        const unsigned char* c = table + i * layout.entryBytes;
        colors[i] = c[0] | c[1] << 8 | static_cast<uint32_t>(c[2]) << 16;
    }
    return true;
}

// Reads the rows of a plain file into a top-down 24-bit bitmap: blue, green, red, as the
// file already orders them.
HBITMAP readDirect(FILE* file, const BmpHeader& header, int width, int32_t fileHeight,
                   const Layout& layout, bool dibSection) {
    const bool fileTopDown = fileHeight < 0;
    const LONG rows = fileTopDown ? -fileHeight : fileHeight;
    auto bitmap = wingdi::makeBitmap(width, -rows, 24);
    if (bitmap == nullptr) {
        return nullptr;
    }
    const unsigned bitCount = header.bitCount;
    uint32_t colors[256] = {};
    if (bitCount <= 8 && !readColours(file, header, layout, colors)) {
        return nullptr;
    }
    if (std::fseek(file, static_cast<long>(header.pixelsAt), SEEK_SET) != 0) {
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const size_t fileStride = static_cast<size_t>(wingdi::dibStride(width, bitCount));
    const size_t fileRowBytes = (static_cast<size_t>(width) * bitCount + 7) / 8;
    std::unique_ptr<unsigned char[]> staging;
    if (bitCount != 24) {
        staging.reset(new (std::nothrow) unsigned char[fileStride]);
        if (staging == nullptr) {
            return nullptr;
        }
    }
    for (LONG i = 0; i < rows; ++i) {
        unsigned char* out = bitmap->row(fileTopDown ? i : rows - 1 - i);
        // The last row's padding may be missing from the file.
        const size_t want = i + 1 < rows ? fileStride : fileRowBytes;
        if (bitCount == 24) {
            if (std::fread(out, 1, want, file) != want) {
                return nullptr;
            }
            std::memset(out + rowBytes, 0, bitmap->stride - rowBytes);
            continue;
        }
        const unsigned char* in = staging.get();
        if (std::fread(staging.get(), 1, want, file) != want) {
            return nullptr;
        }
        switch (bitCount) {
        case 8:
            expandRow(colors, width, out, [in](int x) { return in[x]; });
            break;
        case 4:
            expandRow(colors, width, out,
                      [in](int x) { return (in[x >> 1] >> (x & 1 ? 0 : 4)) & 15; });
            break;
        case 1:
            expandRow(colors, width, out,
                      [in](int x) { return (in[x >> 3] >> (7 - (x & 7))) & 1; });
            break;
        default: // 32: blue, green, red and a byte stb ignores
            for (int x = 0; x + 1 < width; ++x, in += 4, out += 3) {
                std::memcpy(out, in, 4);
            }
            std::memcpy(out, in, 3);
            break;
        }
    }
    bitmap->dibSection = dibSection;
    return wingdi::registerBitmap(std::move(bitmap));
}

bool isRunLength(const BmpHeader& header) {
    return header.magic && header.headerSize != 12 &&
           (header.compression == kCompressionRle8 || header.compression == kCompressionRle4);
}

// A BI_RLE8 file of 8 bits or a BI_RLE4 file of 4 bits, as Windows takes them: always
// bottom-up (a top-down bitmap cannot be compressed there, so one is refused here), its stream
// read up to its end marker or the end of the file, whatever biSizeImage says. Pixels the
// stream leaves out take colour 0 of the table, the index a new palette bitmap holds (and what
// ImageMagick gives); a stream cut short gives the rows it drew. A file whose stream has not a
// single byte holds nothing of the picture and is refused.
HBITMAP readRunLength(FILE* file, const BmpHeader& header, bool dibSection) {
    const uint32_t h = header.headerSize;
    const unsigned bitCount = header.compression == kCompressionRle8 ? 8 : 4;
    if ((h != 40 && h != 56 && h != 108 && h != 124) || header.planes != 1 ||
        header.bitCount != bitCount || header.width <= 0 || header.height <= 0 ||
        header.pixelsAt > INT32_MAX) {
        return nullptr;
    }
    const uint64_t width = static_cast<uint64_t>(header.width);
    const uint64_t rows = static_cast<uint64_t>(header.height);
    if (width > kStbMaxDimension || rows > kStbMaxDimension ||
        width * rows * 4 > WINGDI_MAX_PIXEL_BYTES) {
        return nullptr;
    }
    const Layout layout = paletteLayout(header);
    const long size = sizeOf(file);
    uint32_t colors[256];
    if (layout.route == Route::Refuse || size <= static_cast<long>(header.pixelsAt) ||
        !readColours(file, header, layout, colors)) {
        return nullptr;
    }
    auto bitmap = wingdi::makeBitmap(header.width, -header.height, 24);
    if (bitmap == nullptr || std::fseek(file, static_cast<long>(header.pixelsAt), SEEK_SET) != 0) {
        return nullptr;
    }
    const int w = header.width;
    const auto takeRow = [&](size_t row, const unsigned char* in) {
        expandRow(colors, w, bitmap->row(static_cast<LONG>(rows - 1 - row)),
                  [in](int x) { return in[x]; });
    };
    if (!wingdi::expandRle(file, bitCount, width, rows, takeRow)) {
        return nullptr;
    }
    bitmap->dibSection = dibSection;
    return wingdi::registerBitmap(std::move(bitmap));
}

HBITMAP loadBmpFile(const char* path, bool dibSection) {
    const std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (file == nullptr) {
        return nullptr;
    }
    // stb reads no run-length file: those take a path of their own and never reach it.
    BmpHeader header;
    if (readHeader(file.get(), header) && isRunLength(header)) {
        return readRunLength(file.get(), header, dibSection);
    }
    // stb starts where the file stands.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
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
        !readHeader(file.get(), header) ||
        !holdsItsPixels(file.get(), header, static_cast<uint64_t>(width), rows)) {
        return nullptr;
    }
    // stb takes the compression field as a signed number, so a value of 2^31 or more slips
    // past its test for unknown ones; with a long header it then decodes the file, of any bit
    // count, from colour masks it never checked, and no size check above knows such a bit
    // count: a few hundred bytes would cost a decode of millions of pixels.
    if (header.headerSize != 12 && header.compression > 3) {
        return nullptr;
    }
    const Layout layout = layoutOf(header, width, rows);
    if (layout.route == Route::Refuse) {
        return nullptr;
    }
    if (layout.route == Route::Direct) {
        return readDirect(file.get(), header, width, height, layout, dibSection);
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
