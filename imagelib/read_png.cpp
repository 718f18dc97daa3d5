#include "read_png.h"

#include <cmath>
#include <cstdlib>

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
    guarded([&] {
        png_set_user_limits(png, kMaxSide, kMaxSide);
        png_set_chunk_malloc_max(png, kMaxChunkBytes);
        png_set_chunk_cache_max(png, kMaxCachedChunks);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                    static_cast<int>(sizeof kIgnoredChunks / 5));

        png_init_io(png, file);
        png_read_info(png, pngInfo);
        png_get_IHDR(png, pngInfo, &width, &height, &bitDepth, &colorType, &interlaceType, nullptr,
                     nullptr);
        if (strideFor(width, bytesPerPixelOf(colorType)) * height > kMaxPixelBytes) {
            pngFailWith(png, "PNG Image Too Large");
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
            png_read_rows(png, info.rows + r, nullptr, static_cast<png_uint_32>(rows - r));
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
