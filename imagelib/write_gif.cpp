/*
 * Writes a single-image GIF, with the pixel data passing through an LZW coder. The header must go
 * first, because it also starts the coder at the right code width; rows then follow from the top
 * down, and the coder hands its finished blocks back to this object, which writes them to the
 * file. Finish ends the code stream before closing the GIF structure.
 */
#include "write_gif.h"

#include <new>
#include <vector>

#include "rastrel_error.h"
#include "wingdi.h"

namespace {

void putWord(std::vector<unsigned char>& out, int32_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

} // namespace

// Pixels wider than one byte are marked as indexed in the record, which tells the caller to reduce
// them to a palette of at most 256 colours before any row is coded.
CWriteGIF::CWriteGIF(ImageInfo& record) : CWriteObject(record), info(record) {
    if (info.bytesPerPixel != 1) {
        info.indexed = true;
        if (info.paletteSize > 256) {
            info.paletteSize = 256;
        }
    }
    try {
        coder = std::make_unique<LzwEncoder>(static_cast<LzwBlockSink&>(*this));
    } catch (const std::bad_alloc&) {
        throw RastrelError("Memory Allocation Error in GIF Routine");
    }
}

CWriteGIF::~CWriteGIF() = default;

void CWriteGIF::WriteHeader(ImageInfo& record) {
    writeGifHeader(record.paletteSize, record.palette);
}

void CWriteGIF::writeGifHeader(int colors, unsigned char* const* palette) {
    if (colors > 256) {
        throw RastrelError("Invalid Number of Colors");
    }
    // The colour table's length must be a power of two: 5 colours give 3 bits and 8 entries, the
    // last three filled with black.
    int tableBits = 1;
    while ((1 << tableBits) < colors) {
        ++tableBits;
    }
    const int entries = 1 << tableBits;
    // GIF allows no code size below 2, so a two-colour picture keeps its 2-entry table but codes
    // with 2.
    const int codeSize = tableBits == 1 ? 2 : tableBits;
    const int shift = info.bitsPerSample > 8 ? info.bitsPerSample - 8 : 0;

    std::vector<unsigned char> header;
    header.reserve(13 + 3 * 256 + 11);
    for (const char ch : {'G', 'I', 'F', '8', '7', 'a'}) {
        header.push_back(static_cast<unsigned char>(ch));
    }
    putWord(header, info.width);
    putWord(header, info.height);
    // The top bit announces a global colour table; both three-bit fields hold the bit count less
    // one, so 8 entries give 0xA2.
    header.push_back(static_cast<unsigned char>(0x80 | ((tableBits - 1) << 4) | (tableBits - 1)));
    header.push_back(0); // background colour index
    header.push_back(0); // pixel aspect ratio
    for (int j = 0; j < entries; ++j) {
        // The palette planes are blue-first while GIF wants red first, hence plane 2 before 1 and
        // 0.
        if (j < colors && palette != nullptr) {
            header.push_back(static_cast<unsigned char>(palette[2][j] >> shift));
            header.push_back(static_cast<unsigned char>(palette[1][j] >> shift));
            header.push_back(static_cast<unsigned char>(palette[0][j] >> shift));
        } else {
            header.insert(header.end(), 3, 0);
        }
    }
    header.push_back(',');
    putWord(header, 0);
    putWord(header, 0);
    putWord(header, info.width);
    putWord(header, info.height);
    header.push_back(0x00); // no local colour table, not interlaced
    header.push_back(static_cast<unsigned char>(codeSize));
    // A short write here shows as the stream's error indicator, checked in Finish.
    std::fwrite(header.data(), 1, header.size(), file);
    // One bit wider than the pixel values, to make room for the clear and end codes that follow
    // them.
    coder->startCodes(codeSize + 1);
}

void CWriteGIF::writeSubBlock(const unsigned char* block, int length) {
    if (std::fwrite(block, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
        throw RastrelError("Unable to Write to File");
    }
}

int32_t CWriteGIF::WriteRows(ImageInfo& record, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        codeRows(&record.rows[i], 1);
        reportCoded(record, i, i + 1);
    }
    reportAllCoded(record, count);
    return count;
}

void CWriteGIF::codeRows(unsigned char* const* rows, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        coder->addPixels(rows[i], info.width);
    }
}

void CWriteGIF::reportCoded(ImageInfo& record, int32_t from, int32_t to) {
    if (record.progressWindow == nullptr) {
        return;
    }
    // Rounds up to the next multiple of 8, so rows 5 to 20 report 8 and 16.
    for (int32_t i = (from + 7) / 8 * 8; i < to; i += 8) {
        SendMessageA(record.progressWindow, PBM_SETPOS, static_cast<WPARAM>(i), 0);
    }
}

void CWriteGIF::reportAllCoded(ImageInfo& record, int32_t count) {
    if (record.progressWindow != nullptr) {
        SendMessageA(record.progressWindow, PBM_SETPOS, static_cast<WPARAM>(count), 0);
    }
}

void CWriteGIF::Finish(ImageInfo&) {
    coder->endCodes();
    std::fputc(0x00, file); // block terminator
    std::fputc(';', file);  // trailer
    // Pushes out buffered bytes first, so that a failure among them shows in the error indicator
    // too.
    std::fflush(file);
    if (std::ferror(file)) {
        throw RastrelError("File Write Error");
    }
}
