// Reads PNG files through libpng straight into the section's rows: 8-bit samples, alpha
// composited away, gamma-corrected for the screen, blue-first.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "png_errors.h"
#include "read_object.h"

// Where libpng reads the file from. Once the last rows are asked for, libpng reads what they
// need and then inflates whatever compressed data is left, to nowhere; from then on it may read
// only a bounded amount (see README.md beside this file).
struct PngFileSource {
    FILE* file = nullptr;
    bool limited = false;
    size_t allowance = 0; // what libpng may still read, once limited
};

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
    PngFileSource source;
    png_structp png = nullptr; // null once the structures are destroyed
    png_infop pngInfo = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlaceType = 0;
    int passes = 1;
    uint64_t fileRowBytes = 0; // one full-width row as the file holds it, filter byte included
};
