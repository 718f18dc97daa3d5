// Reads the first image of a GIF file into 24-bit rows through its colour table.
#pragma once

#include <memory>
#include <vector>

#include "lzw_decoder.h"
#include "read_object.h"

class CReadGIF : public CReadObject, private LzwDataSource {
public:
    explicit CReadGIF(ImageInfo& info);
    ~CReadGIF() override;

    void ReadHeader(ImageInfo& info) override;
    int32_t ReadRows(ImageInfo& info) override;
    void Finish(ImageInfo& info) override;

private:
    // Byte sources over the stream; the end of the file where a byte is needed fails.
    unsigned char readByte();
    int readSubBlock(unsigned char* dest) override;
    void skipSubBlocks() override;
    void readColourTable(int count);
    // Fills dest with the next n bytes, zeros where the file ends; returns the bytes read.
    size_t readFixed(unsigned char* dest, size_t n);

    // The bytes of the image's data sub-blocks from here on; the file is left where it was.
    uint64_t dataBytesAhead();
    static bool indexPictureTooLarge(int32_t width, int32_t height);
    void decodeIndexPicture(ImageInfo& info);
    void writeRow(const unsigned char* indices, unsigned char* row, int32_t width) const;
    // A row in colour 0, for the rows after the data has ended.
    const unsigned char* blankRow(int32_t width);

    std::unique_ptr<LzwDecoder> decoder;
    bool interlaced = false;

    // Interlaced images are decoded whole, in file order, before the rows are handed out.
    std::unique_ptr<unsigned char[]> indexPicture;
    std::unique_ptr<unsigned char*[]> indexRows;
    int32_t rowsOutput = 0;
    int32_t startOfPass2 = 0;
    int32_t startOfPass3 = 0;
    int32_t startOfPass4 = 0;
    // Index rows from here on were never decoded: the data had ended, so they are all 0.
    int32_t blankFrom = 0;

    // Three 256-byte planes, blue, green, red; entries no colour table sets stay black.
    std::unique_ptr<unsigned char[]> paletteStore;
    std::unique_ptr<unsigned char*[]> palette;
    // The palette as blue, green, red, 0 quadruples, built once the colour tables are read.
    unsigned char colours[256][4] = {};
    std::vector<unsigned char> rowIndices;
    std::vector<unsigned char> blank;
};
