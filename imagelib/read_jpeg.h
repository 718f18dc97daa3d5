// Reads JPEG files through libjpeg straight into the section's rows, blue-first.
#pragma once

#include <cstdio>
#include <memory>

#include <jpeglib.h>

#include "jpeg_errors.h"
#include "read_object.h"

class CReadJPEG : public CReadObject {
public:
    explicit CReadJPEG(ImageInfo& info);
    ~CReadJPEG() override;

    void ReadHeader(ImageInfo& info) override;
    int32_t ReadRows(ImageInfo& info) override;
    void Finish(ImageInfo& info) override;

private:
    // Runs call inside libjpeg's error guard; a libjpeg error ends in fail().
    template <class Call> void guarded(Call&& call);
    // Releases libjpeg's state and the error manager, then throws the recorded message.
    [[noreturn]] void fail();

    std::unique_ptr<JpegErrorManager> errors; // null once fail() has released it
    jpeg_decompress_struct decompressor{};
    jpeg_progress_mgr progress{};
};
