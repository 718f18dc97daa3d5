#include "read_png.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "decode_allowance.h"
#include "rastrel_error.h"
#include "wingdi.h"

namespace {

// Widest and highest picture libpng may describe to us; it sizes libpng's own row buffers
// (a few megabytes at this width), while kMaxPixelBytes bounds the picture.
constexpr png_uint_32 kMaxSide = 1000000;

// Largest single ancillary chunk libpng will hold, and how many it may keep; together they
// bound the memory a file's metadata can take.
constexpr png_alloc_size_t kMaxChunkBytes = 8000000;
constexpr png_uint_32 kMaxCachedChunks = 64;

// Chunks this reader never looks at. Skipped unread, so a file of many compressed text
// chunks cannot make libpng inflate and keep them.
constexpr png_byte kIgnoredChunks[] = {
    't', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0',
    'i', 'T', 'X', 't', '\0', 's', 'P', 'L', 'T', '\0',
};

// The decoding budget, in units of about a nanosecond on a current desktop processor, as the
// JPEG reader's (see README.md beside this file for the figures). Each byte libpng inflates
// costs 3 (inflating, unfiltering, unpacking), each byte of the section 2 (fresh memory, first
// touched, and the copy into it), each pixel 2 for the transforms (expansion, gamma), or 10 in
// an interlaced file, where each of the seven passes widens its rows to the full width and
// merges them into the section pixel by pixel; and 12 more where there is alpha to compose
// over the background, twice that with 16-bit samples.
constexpr uint64_t kWorkPerInflatedByte = 3;
constexpr uint64_t kWorkPerSectionByte = 2;
constexpr uint64_t kWorkPerPixel = 2;
constexpr uint64_t kWorkPerInterlacedPixel = 10;
constexpr uint64_t kWorkPerComposedPixel = 12;

// What the base allowance (decode_allowance.h) covers here: an 8-bit colour picture of 31
// megapixels (17 units a pixel), a grey one of 76 (7), one with alpha of 16 (32), an
// interlaced colour one of 21 (25), whatever the file holds.

// What each byte of the file adds. A 100-megapixel colour picture passes from 2.3 MB, a
// compression of 130 to 1 (photos come at 2 to 1, drawings and screenshots at 10 to 50), one
// with alpha from 5.2 MB (77 to 1), an interlaced one from 3.8 MB. A file under 1 MB spends at
// most 1.07 G.
constexpr uint64_t kAllowancePerByte = 512;

// What libpng may read once the last rows are asked for, beyond twice their bytes in the file:
// its own read-ahead, chunk headers, the stream's end. Inflated to nowhere, this much takes a
// fifth of a second at worst.
constexpr size_t kFinalReadSlack = 64 * 1024;

// libpng's read routine, over the file, within the source's allowance once it is limited.
void readFromSource(png_structp png, png_bytep data, size_t length) {
    auto* source = static_cast<PngFileSource*>(png_get_io_ptr(png));
    if (source->limited) {
        if (length > source->allowance) {
            pngFailWith(png, "PNG File Too Complex");
        }
        source->allowance -= length;
    }
    if (std::fread(data, 1, length, source->file) != length) {
        pngFailWith(png, "Read Error"); // libpng's own text for a short read
    }
}

// Samples a pixel, as the header gives them.
int channelsOf(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1; // grey, palette
    }
}

// The bytes libpng inflates for the picture: every row of every pass, with its filter byte.
uint64_t inflatedBytes(png_uint_32 width, png_uint_32 height, uint64_t bitsPerPixel,
                       bool interlaced) {
    auto passBytes = [&](uint64_t columns, uint64_t rows) {
        return columns == 0 ? 0 : rows * (1 + (columns * bitsPerPixel + 7) / 8);
    };
    if (!interlaced) {
        return passBytes(width, height);
    }
    uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        total +=
            passBytes(PNG_PASS_COLS(uint64_t{width}, pass), PNG_PASS_ROWS(uint64_t{height}, pass));
    }
    return total;
}

// The screen's gamma: SCREEN_GAMMA cut to its whole part, else 2. What cannot be a number
// libpng can take becomes 0, which libpng refuses with its own message.
double screenGamma() {
    const char* text = std::getenv("SCREEN_GAMMA");
    if (text == nullptr) {
        return 2.0;
    }
    const double gamma = std::trunc(std::atof(text));
    return std::isfinite(gamma) ? gamma : 0.0;
}

// Grey pictures, with or without alpha, come out one byte a pixel; every other kind three.
int bytesPerPixelOf(int colorType) {
    return (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) ? 1 : 3;
}

} // namespace

CReadPNG::CReadPNG(ImageInfo& info) : CReadObject(info) {
    png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, pngErrorRoutine, pngWarningRoutine);
    if (png == nullptr) {
        throw RastrelError("PNG Error: Unable to Create PNG Read Struct");
    }
    pngInfo = png_create_info_struct(png);
    if (pngInfo == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw RastrelError("PNG Error: Unable to Create PNG Info Struct");
    }
}

CReadPNG::~CReadPNG() {
    if (png != nullptr) {
        png_destroy_read_struct(&png, &pngInfo, nullptr);
    }
}

template <class Call> void CReadPNG::guarded(Call&& call) {
    if (!pngCall(png, call)) {
        fail();
    }
}

void CReadPNG::fail() {
    const RastrelError error(errors.message);
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    png = nullptr;
    pngInfo = nullptr;
    throw error;
}

void CReadPNG::ReadHeader(ImageInfo& info) {
    const double gamma = screenGamma();
    const uint64_t allowance = decodeAllowance(file, kAllowancePerByte);
    guarded([&] {
        png_set_user_limits(png, kMaxSide, kMaxSide);
        png_set_chunk_malloc_max(png, kMaxChunkBytes);
        png_set_chunk_cache_max(png, kMaxCachedChunks);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                    static_cast<int>(sizeof kIgnoredChunks / 5));

        source.file = file;
        png_set_read_fn(png, &source, readFromSource);
        png_read_info(png, pngInfo);
        png_get_IHDR(png, pngInfo, &width, &height, &bitDepth, &colorType, &interlaceType, nullptr,
                     nullptr);
        const uint64_t sectionBytes = strideFor(width, bytesPerPixelOf(colorType)) * height;
        if (sectionBytes > kMaxPixelBytes) {
            pngFailWith(png, "PNG Image Too Large");
        }
        const bool interlaced = interlaceType != PNG_INTERLACE_NONE;
        const uint64_t bitsPerPixel =
            static_cast<uint64_t>(channelsOf(colorType)) * static_cast<uint64_t>(bitDepth);
        fileRowBytes = 1 + (uint64_t{width} * bitsPerPixel + 7) / 8;
        const bool composed = (colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
                              png_get_valid(png, pngInfo, PNG_INFO_tRNS) != 0;
        const uint64_t composition =
            composed ? kWorkPerComposedPixel * (bitDepth == 16 ? 2 : 1) : 0;
        const uint64_t perPixel =
            (interlaced ? kWorkPerInterlacedPixel : kWorkPerPixel) + composition;
        const uint64_t work =
            kWorkPerInflatedByte * inflatedBytes(width, height, bitsPerPixel, interlaced) +
            kWorkPerSectionByte * sectionBytes + perPixel * uint64_t{width} * height;
        if (work > allowance) {
            pngFailWith(png, "PNG File Too Complex");
        }

        png_set_strip_16(png);
        png_set_packing(png);
        if (colorType == PNG_COLOR_TYPE_PALETTE ||
            (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)) {
            png_set_expand(png);
        }
        png_color_16p fileBackground = nullptr;
        if (png_get_bKGD(png, pngInfo, &fileBackground) != 0) {
            png_set_background(png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
        } else {
            png_color_16 black{};
            png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        }
        int intent = 0;
        if (png_get_sRGB(png, pngInfo, &intent) != 0) {
            png_set_sRGB(png, pngInfo, intent);
        } else {
            double fileGamma = 0.0;
            if (png_get_gAMA(png, pngInfo, &fileGamma) == 0) {
                fileGamma = 0.51;
            }
            png_set_gamma(png, gamma, fileGamma);
        }
        png_set_bgr(png);
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, pngInfo);
    });
    info.height = static_cast<int32_t>(height);
    info.width = static_cast<int32_t>(width);
    info.bytesPerPixel = bytesPerPixelOf(colorType);
}

int32_t CReadPNG::ReadRows(ImageInfo& info) {
    guarded([&] {
        if (png_get_rowbytes(png, pngInfo) > static_cast<png_size_t>(info.stride)) {
            pngFailWith(png, "PNG Lib Requires More Buffer Space Than Expected");
        }
        const int32_t rows = info.height;
        for (int pass = 0; pass < passes; ++pass) {
            const int32_t base = static_cast<int32_t>(static_cast<int64_t>(pass) * rows / passes);
            int32_t r = 0;
            while (r + 8 < rows) {
                png_read_rows(png, info.rows + r, nullptr, 8);
                r += 8;
                if (info.progressWindow != nullptr) {
                    SendMessageA(info.progressWindow, PBM_SETPOS,
                                 static_cast<WPARAM>(r / passes + base), 0);
                }
            }
            if (pass == passes - 1) {
                // The last rows: what libpng reads from here on is their data and the end of
                // the stream, not a stream that goes on long after the picture is complete.
                source.limited = true;
                source.allowance = static_cast<size_t>(
                    kFinalReadSlack + 2 * fileRowBytes * static_cast<uint64_t>(rows - r));
            }
            png_read_rows(png, info.rows + r, nullptr, static_cast<png_uint_32>(rows - r));
            source.limited = false;
            if (info.progressWindow != nullptr) {
                SendMessageA(info.progressWindow, PBM_SETPOS,
                             static_cast<WPARAM>(r / passes + base), 0);
            }
        }
    });
    return info.height;
}

void CReadPNG::Finish(ImageInfo&) {
    guarded([&] { png_read_end(png, pngInfo); });
}
