// The DIB builder: turns the record into the BITMAPINFO of the section a read decodes into.
#pragma once

#include <memory>

#include "write_object.h"

class CWinBMPw : public CWriteObject {
public:
    explicit CWinBMPw(ImageInfo& info);
    ~CWinBMPw() override;

    void WriteHeader(ImageInfo& info) override;
    int32_t WriteRows(ImageInfo& info, int32_t count) override;
    // Builds bitmapInfo: 24-bit with no table for three-byte pixels that are not indexed,
    // otherwise 8-bit with 256 entries; always top-down.
    void Finish(ImageInfo& info) override;

    BITMAPINFO* bitmapInfo = nullptr; // null until Finish

private:
    std::unique_ptr<unsigned char[]> block;
};
