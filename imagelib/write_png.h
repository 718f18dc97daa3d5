// Writes 24-bit blue-first rows as an 8-bit RGB PNG file through libpng, straight from the
// row table.
#pragma once

#include <png.h>

#include "png_errors.h"
#include "write_object.h"

class CWritePNG : public CWriteObject {
public:
    explicit CWritePNG(ImageInfo& info);
    ~CWritePNG() override;

    void WriteHeader(ImageInfo& info) override;
    int32_t WriteRows(ImageInfo& info, int32_t count) override;
    void Finish(ImageInfo& info) override;

private:
    // Runs call inside libpng's error guard; a libpng error ends in fail().
    template <class Call> void guarded(Call&& call);
    // Destroys both libpng structures, then throws the recorded message.
    [[noreturn]] void fail();

    PngErrorRecord errors;
    png_structp png = nullptr; // null once the structures are destroyed
    png_infop pngInfo = nullptr;
    int passes = 1;
};
