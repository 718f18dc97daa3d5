#include "read_gif.h"

#include <cstring>

#include "gif_budget.h"
#include "rastrel_error.h"
#include "row_table.h"

namespace {

constexpr unsigned char kTrailer = 0x3B;
constexpr unsigned char kExtensionIntroducer = 0x21;
constexpr unsigned char kImageSeparator = 0x2C;
constexpr int kProgressEvery = 8;

} // namespace

CReadGIF::CReadGIF(ImageInfo& info) : CReadObject(info) {
    showProgress = info.progressWindow != nullptr;
}

CReadGIF::~CReadGIF() = default;

unsigned char CReadGIF::readByte() {
    const int c = std::getc(file);
    if (c == EOF) {
        throw RastrelError("File Read Error");
    }
    return static_cast<unsigned char>(c);
}

size_t CReadGIF::readFixed(unsigned char* dest, size_t n) {
    const size_t got = std::fread(dest, 1, n, file);
    if (got < n) {
        std::memset(dest + got, 0, n - got);
    }
    return got;
}

int CReadGIF::readSubBlock(unsigned char* dest) {
    const int n = readByte();
    if (n > 0) {
        // A sub-block cut short by the end of the file decodes as zeros; the next length
        // byte then meets the end of the file.
        readFixed(dest, static_cast<size_t>(n));
    }
    return n;
}

void CReadGIF::skipSubBlocks() {
    unsigned char scratch[256];
    while (readSubBlock(scratch) != 0) {
    }
}

uint64_t CReadGIF::dataBytesAhead() {
    const long start = std::ftell(file);
    uint64_t bytes = 0;
    // Read through stdio's buffer rather than sought past: a seek drops the buffer, and then
    // every sub-block would cost a system call.
    unsigned char scratch[255];
    for (;;) {
        const int n = std::getc(file);
        if (n == EOF || n == 0) {
            break;
        }
        // A sub-block cut short by the end of the file still decodes its declared length,
        // as zeros, so it counts whole.
        bytes += static_cast<uint64_t>(n);
        if (std::fread(scratch, 1, static_cast<size_t>(n), file) < static_cast<size_t>(n)) {
            break;
        }
    }
    if (start < 0 || std::fseek(file, start, SEEK_SET) != 0) {
        throw RastrelError("File Read Error");
    }
    return bytes;
}

void CReadGIF::readColourTable(int count) {
    unsigned char entries[256 * 3];
    const size_t bytes = static_cast<size_t>(count) * 3;
    if (std::fread(entries, 1, bytes, file) != bytes) {
        throw RastrelError("File Read Error");
    }
    for (int i = 0; i < count; ++i) {
        palette[2][i] = entries[3 * i];
        palette[1][i] = entries[3 * i + 1];
        palette[0][i] = entries[3 * i + 2];
    }
}

void CReadGIF::ReadHeader(ImageInfo& info) {
    // Value-initialised: colours that no table of the file sets are black, not heap noise.
    paletteStore.reset(new unsigned char[3 * 256]());
    palette.reset(makeRowTable(paletteStore.get(), 3, 256));

    unsigned char signature[6];
    if (readFixed(signature, sizeof signature) == 0 || std::memcmp(signature, "GIF", 3) != 0) {
        throw RastrelError("Unable to read file");
    }

    unsigned char screen[7];
    if (readFixed(screen, sizeof screen) == 0) {
        throw RastrelError("File Read Error");
    }
    if (screen[4] & 0x80) {
        readColourTable(2 << (screen[4] & 7));
    }

    for (;;) {
        const unsigned char introducer = readByte();
        if (introducer == kTrailer) {
            throw RastrelError("No Gif Image Found in File");
        }
        if (introducer == kExtensionIntroducer) {
            readByte();
            skipSubBlocks();
        } else if (introducer == kImageSeparator) {
            break;
        }
        // Anything else between blocks is stray and skipped.
    }

    unsigned char descriptor[9];
    if (readFixed(descriptor, sizeof descriptor) == 0) {
        throw RastrelError("End of File Reached Unexpectedly,__FILE__  __LINE__");
    }
    const int32_t width = descriptor[4] + 256 * descriptor[5];
    const int32_t height = descriptor[6] + 256 * descriptor[7];
    interlaced = (descriptor[8] & 0x40) != 0;
    if (descriptor[8] & 0x80) {
        // A local table overrides only the entries it covers; the rest keep the global colours.
        readColourTable(2 << (descriptor[8] & 7));
    }

    const int codeSize = readByte();
    if (codeSize < 2 || codeSize > 11) {
        throw RastrelError("Incorrect GIF Code Size");
    }
    // A picture its data cannot cover is refused before anything of its size exists. An
    // interlaced one past the section's cap has its own text, given first.
    if (!interlaced || !indexPictureTooLarge(width, height)) {
        if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) >
            gifCoverablePixels(dataBytesAhead())) {
            throw RastrelError(kGifTooComplex);
        }
    }
    decoder = std::make_unique<LzwDecoder>(static_cast<LzwDataSource&>(*this));
    decoder->start(codeSize);

    info.bytesPerPixel = 3;
    info.bitsPerSample = 8;
    info.width = width;
    info.height = height;

    for (int i = 0; i < 256; ++i) {
        colours[i][0] = palette[0][i];
        colours[i][1] = palette[1][i];
        colours[i][2] = palette[2][i];
        colours[i][3] = 0;
    }

    if (interlaced) {
        decodeIndexPicture(info);
    }
}

bool CReadGIF::indexPictureTooLarge(int32_t width, int32_t height) {
    // This picture exists before the bitmap does, so it obeys the bitmap's cap; and one whose
    // bitmap would be refused is not worth decoding at all.
    const uint64_t rows = static_cast<uint64_t>(height);
    return static_cast<uint64_t>(width) * rows > kMaxPixelBytes ||
           strideFor(width, 3) * rows > kMaxPixelBytes;
}

void CReadGIF::decodeIndexPicture(ImageInfo& info) {
    const uint64_t width = static_cast<uint64_t>(info.width);
    const uint64_t height = static_cast<uint64_t>(info.height);
    if (indexPictureTooLarge(info.width, info.height)) {
        throw RastrelError("GIF Image Too Large");
    }
    indexPicture.reset(new unsigned char[width * height]);
    indexRows.reset(makeRowTable(indexPicture.get(), info.height, info.width));
    // Once the data is over the rest is colour 0; a hostile header can declare far more
    // rows than its data fills, so those are neither decoded nor touched.
    blankFrom = info.height;
    for (int32_t r = 0; r < info.height; ++r) {
        if (decoder->finished()) {
            blankFrom = r;
            break;
        }
        decoder->decode(indexRows[r], width);
    }
    rowsOutput = 0;
    startOfPass2 = (info.height + 7) / 8;
    startOfPass3 = startOfPass2 + (info.height + 3) / 8;
    startOfPass4 = startOfPass3 + (info.height + 1) / 4;
}

void CReadGIF::writeRow(const unsigned char* indices, unsigned char* row, int32_t width) const {
    if (width <= 0) {
        return;
    }
    // Four bytes per store, three bytes per step: each store's spare byte is overwritten by
    // the next pixel, and the last pixel is written alone so the padding stays untouched.
    const int32_t last = width - 1;
    for (int32_t i = 0; i < last; ++i) {
        std::memcpy(row + 3 * i, colours[indices[i]], 4);
    }
    std::memcpy(row + 3 * last, colours[indices[last]], 3);
}

const unsigned char* CReadGIF::blankRow(int32_t width) {
    if (blank.empty()) {
        const std::vector<unsigned char> zeros(static_cast<size_t>(width), 0);
        blank.resize(static_cast<size_t>(width) * 3 + 1);
        writeRow(zeros.data(), blank.data(), width);
    }
    return blank.data();
}

int32_t CReadGIF::ReadRows(ImageInfo& info) {
    const int32_t width = info.width;
    const int32_t height = info.height;
    int sinceMessage = 0;
    auto rowDone = [&](int32_t r) {
        if (++sinceMessage == kProgressEvery && showProgress) {
            SendMessageA(info.progressWindow, PBM_SETPOS, static_cast<WPARAM>(r), 0);
            sinceMessage = 0;
        }
    };

    if (!interlaced) {
        rowIndices.resize(static_cast<size_t>(width > 0 ? width : 0));
        for (int32_t r = 0; r < height; ++r) {
            if (decoder->finished()) {
                std::memcpy(info.rows[r], blankRow(width), static_cast<size_t>(width) * 3);
            } else {
                decoder->decode(rowIndices.data(), rowIndices.size());
                writeRow(rowIndices.data(), info.rows[r], width);
            }
            rowDone(r);
        }
        return height;
    }

    for (int32_t r = rowsOutput; r < height; ++r) {
        int32_t source;
        switch (r % 8) {
        case 0:
            source = r / 8;
            break;
        case 4:
            source = startOfPass2 + r / 8;
            break;
        case 2:
        case 6:
            source = startOfPass3 + r / 4;
            break;
        default:
            source = startOfPass4 + r / 2;
            break;
        }
        if (source >= blankFrom) {
            std::memcpy(info.rows[r], blankRow(width), static_cast<size_t>(width) * 3);
        } else {
            writeRow(indexRows[source], info.rows[r], width);
        }
        rowsOutput = r + 1;
        rowDone(r);
    }
    return rowsOutput;
}

void CReadGIF::Finish(ImageInfo&) {
    // Further images and the trailer are never read.
}
