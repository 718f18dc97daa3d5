/*
 * Writes a BMP as one 54-byte header block followed by the pixel rows in reverse order, every
 * value stored low byte first.
 */
#include "write_bmp.h"

#include <cstddef>

#include "rastrel_error.h"

namespace {

constexpr uint32_t kHeadersSize = 14 + 40;

// Advances the caller's pointer past the two bytes, so successive calls lay the fields down in
// sequence.
void putWord(unsigned char*& out, uint32_t value) {
    *out++ = static_cast<unsigned char>(value & 0xFF);
    *out++ = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void putLong(unsigned char*& out, uint32_t value) {
    putWord(out, value & 0xFFFF);
    putWord(out, value >> 16);
}

void writeChecked(const void* data, size_t size, FILE* file) {
    if (std::fwrite(data, 1, size, file) != size) {
        throw RastrelError("File Write Error");
    }
}

} // namespace

void CWriteBMP::WriteHeader(ImageInfo& info) {
    unsigned char header[kHeadersSize];
    unsigned char* out = header;
    const uint32_t pixelBytes =
        static_cast<uint32_t>(info.stride) * static_cast<uint32_t>(info.height);
    // File header.
    *out++ = 'B';
    *out++ = 'M';
    putLong(out, kHeadersSize + pixelBytes);
    putWord(out, 0);
    putWord(out, 0);
    putLong(out, kHeadersSize);
    // Information header.
    putLong(out, 40);
    putLong(out, static_cast<uint32_t>(info.width));
    putLong(out, static_cast<uint32_t>(info.height));
    putWord(out, 1);  // planes
    putWord(out, 24); // bits per pixel
    // Zero is valid in all six: compression 0 means plain RGB, and such a picture may leave its
    // image size at 0.
    for (int field = 0; field < 6; ++field) {
        putLong(out, 0); // compression, image size, resolutions, colours used and important
    }
    writeChecked(header, sizeof header, file);
}

// The reversal spans only this call's rows, so the whole picture must come in one call: with count
// 3, rows 2, 1, 0 go out.
int32_t CWriteBMP::WriteRows(ImageInfo& info, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        writeChecked(info.rows[count - 1 - i], static_cast<size_t>(info.stride), file);
    }
    return count;
}

void CWriteBMP::Finish(ImageInfo&) {}
