// Writes a picture of palette indices as a GIF87a file: one image, a global colour table, no
// interlacing, no extensions, LZW-coded data in sub-blocks of at most 255 bytes.
#pragma once

#include <memory>

#include "lzw_encoder.h"
#include "write_object.h"

class CWriteGIF : public CWriteObject, private LzwBlockSink {
public:
    // Asks _Write_File for palette indices (indexed) unless the rows already hold them, and
    // caps the palette at 256 entries.
    explicit CWriteGIF(ImageInfo& info);
    ~CWriteGIF() override;

    void WriteHeader(ImageInfo& info) override;
    int32_t WriteRows(ImageInfo& info, int32_t count) override;
    void Finish(ImageInfo& info) override;

    ImageInfo& info;

private:
    void writeGifHeader(int colors, unsigned char* const* palette);
    void writeSubBlock(const unsigned char* block, int length) override;

    std::unique_ptr<LzwEncoder> coder;
};
