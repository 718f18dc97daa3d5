// Reads JPEG files through libjpeg straight into the section's rows, blue-first. CMYK and
// YCCK files come out of libjpeg as CMYK (it converts YCCK itself) into a band of scratch
// rows and are turned into blue, green, red from there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "jpeg_errors.h"
#include "read_object.h"

// libjpeg's progress monitor, with what it needs to keep the decoding within its budget (see
// README.md beside this file): the work the scans met so far have cost, and what the file may
// spend.
struct JpegScanWatch {
    jpeg_progress_mgr pub; // first, so the pointer libjpeg holds is also a pointer to this
    uint64_t allowance = 0;
    uint64_t spent = 0;
    int scansCounted = 0;
};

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
    // Reads the next band of CMYK scanlines and writes them to the section as blue, green,
    // red; returns the rows read.
    JDIMENSION readCmykRows(ImageInfo& info);

    std::unique_ptr<JpegErrorManager> errors; // null once fail() has released it
    jpeg_decompress_struct decompressor{};
    JpegScanWatch progress{};

    // CMYK output: the scratch band and its row table, and whether the file stores its
    // samples inverted (Adobe's files: 255 is no ink).
    bool cmyk = false;
    bool inverted = false;
    std::vector<JSAMPLE> cmykBand;
    std::vector<JSAMPROW> cmykRows;
};
