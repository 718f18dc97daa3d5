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
    // Codes each row and reports it as codeRows and reportCoded do, then reportAllCoded.
    int32_t WriteRows(ImageInfo& info, int32_t count) override;
    void Finish(ImageInfo& info) override;

    // Codes count rows of info.width palette indices after the ones before. Sends nothing to
    // the progress bar, so it may run on another thread while the caller's thread sends.
    void codeRows(unsigned char* const* rows, int32_t count);
    // The progress of rows [from, to) once coded: the index of every eighth row.
    static void reportCoded(ImageInfo& info, int32_t from, int32_t to);
    // The last progress message, once all count rows are coded.
    static void reportAllCoded(ImageInfo& info, int32_t count);

    ImageInfo& info;

private:
    void writeGifHeader(int colors, unsigned char* const* palette);
    void writeSubBlock(const unsigned char* block, int length) override;

    std::unique_ptr<LzwEncoder> coder;
};
