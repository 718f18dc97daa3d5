/*
 * Streams a picture through libpng in the order WriteHeader, WriteRows, Finish. The constructor
 * creates the two libpng structures those steps share, and each step runs its libpng calls through
 * guarded. A libpng error ends in fail, which frees both structures and throws, so the object
 * cannot write any more after that. file must be open before WriteHeader, which binds libpng to
 * it.
 */
#include "write_png.h"

#include <algorithm>

#include "rastrel_error.h"
#include "wingdi.h"

CWritePNG::CWritePNG(ImageInfo& info) : CWriteObject(info) {
    png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, pngErrorRoutine, pngWarningRoutine);
    if (png == nullptr) {
        throw RastrelError("PNG Error: Create PNG Struct");
    }
    pngInfo = png_create_info_struct(png);
    if (pngInfo == nullptr) {
        // A destructor does not run when its constructor throws, so png has to be released here.
        png_destroy_write_struct(&png, nullptr);
        throw RastrelError("PNG Error: Creating Info Struct");
    }
}

CWritePNG::~CWritePNG() {
    if (png != nullptr) {
        png_destroy_write_struct(&png, &pngInfo);
    }
}

template <class Call> void CWritePNG::guarded(Call&& call) {
    if (!pngCall(png, call)) {
        fail();
    }
}

void CWritePNG::fail() {
    // Copied before the teardown; the pointers cleared below then keep the destructor from
    // destroying the structures twice.
    const RastrelError error(errors.message);
    png_destroy_write_struct(&png, &pngInfo);
    png = nullptr;
    pngInfo = nullptr;
    throw error;
}

void CWritePNG::WriteHeader(ImageInfo& info) {
    guarded([&] {
        png_init_io(png, file);
        png_set_IHDR(png, pngInfo, static_cast<png_uint_32>(info.width),
                     static_cast<png_uint_32>(info.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, pngInfo);
        png_set_packing(png);
        // libpng turns each blue-first pixel into the file's red-first order in its own row
        // buffer, so the picture is never copied.
        png_set_bgr(png);
    });
    passes = 1;
}

int32_t CWritePNG::WriteRows(ImageInfo& info, int32_t count) {
    // The table holds the picture's rows and no more.
    const int32_t rows = std::clamp(count, 0, info.height);
    guarded([&] {
        int32_t r = 0;
        // The strict test leaves the last 1 to 8 rows to the call after the loop: 16 rows go as 8
        // and 8, 20 rows as 8, 8 and 4.
        while (r + 8 < rows) {
            png_write_rows(png, info.rows + r, 8);
            r += 8;
            if (info.progressWindow != nullptr) {
                SendMessageA(info.progressWindow, PBM_SETPOS, static_cast<WPARAM>(r), 0);
            }
        }
        png_write_rows(png, info.rows + r, static_cast<png_uint_32>(rows - r));
        if (info.progressWindow != nullptr) {
            SendMessageA(info.progressWindow, PBM_SETPOS, static_cast<WPARAM>(rows), 0);
        }
    });
    return rows;
}

void CWritePNG::Finish(ImageInfo&) {
    guarded([&] { png_write_end(png, pngInfo); });
}
