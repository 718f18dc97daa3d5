// Reads PNG files through libpng straight into the section's rows: 8-bit samples, alpha
// composited away, gamma-corrected for the screen, blue-first.
#pragma once

#include <png.h>

#include "png_errors.h"
#include "read_object.h"

class CReadPNG : public CReadObject {
public:
    explicit CReadPNG(ImageInfo& info);
    ~CReadPNG() override;

    void ReadHeader(ImageInfo& info) override;
    int32_t ReadRows(ImageInfo& info) override;
    void Finish(ImageInfo& info) override;

private:
    // Runs call inside libpng's error guard; a libpng error ends in fail().
    template <class Call> void guarded(Call&& call);
    // Destroys both libpng structures, then throws the recorded message.
    [[noreturn]] void fail();

    PngErrorRecord errors;
    png_structp png = nullptr; // null once the structures are destroyed
    png_infop pngInfo = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlaceType = 0;
    int passes = 1;
};
