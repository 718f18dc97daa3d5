// Writes 24-bit blue-first rows as a JPEG file through libjpeg, straight from the row table.
#pragma once

#include <cstdio>
#include <memory>

#include <jpeglib.h>

#include "jpeg_errors.h"
#include "write_object.h"

class CWriteJPEG : public CWriteObject {
public:
    explicit CWriteJPEG(ImageInfo& info);
    ~CWriteJPEG() override;

    void WriteHeader(ImageInfo& info) override;
    // Writes the rows from the first not yet written up to row count, so the picture may come
    // over several calls; libjpeg copies each row it takes, and keeps none of info.rows.
    int32_t WriteRows(ImageInfo& info, int32_t count) override;
    void Finish(ImageInfo& info) override;

private:
    // Runs call inside libjpeg's error guard; a libjpeg error ends in fail().
    template <class Call> void guarded(Call&& call);
    // Releases libjpeg's state and the error manager, then throws the recorded message.
    [[noreturn]] void fail();

    std::unique_ptr<JpegErrorManager> errors; // null once fail() has released it
    jpeg_compress_struct compressor{};
};
