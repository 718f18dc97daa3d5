/*
 * Decodes JPEG and PNG files with libjpeg and libpng to get reference pixels, and compares those
 * with an HBITMAP sample by sample. It also builds PNG files from a PngSpec and edits chunks in
 * their bytes. Library errors arrive by longjmp, so each decode or encode is split in two: an
 * outer function owns the handles and buffers, and an inner one sets the jump target and does the
 * work. A jump thus ends as a false return, after which the outer function cleans up as usual.
 */
#include "jpeg_png_support.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace jpegpngtest {

namespace {

// pub must stay the first member: libjpeg holds a pointer to it in cinfo->err, and jpegFail casts
// that pointer back to the whole struct.
struct JpegFailure {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump is valid only while jpegDecodeInto,
// which filled the buffer, is still running.
void jpegFail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

// The libjpeg part of the reference decode; its frame holds nothing a jump could skip.
bool jpegDecodeInto(FILE* file, jpeg_decompress_struct& cinfo, JpegFailure& failure, Decoded& out) {
    if (setjmp(failure.jump) != 0) {
        return false;
    }
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int32_t>(cinfo.output_width);
    out.height = static_cast<int32_t>(cinfo.output_height);
    out.channels = cinfo.output_components;
    out.data.resize(static_cast<size_t>(out.width) * out.height * out.channels);
    while (cinfo.output_scanline < cinfo.output_height) {
        // libjpeg advances output_scanline itself, so the target row is worked out anew each time:
        // at width 5 with 3 channels, scanline 2 starts at byte 30.
        JSAMPROW row =
            out.data.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * out.channels;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// rows belongs to the caller because a longjmp would skip the destructor of a vector declared
// here. Transformations must be requested before png_read_update_info, which settles the output
// format.
bool pngDecodeInto(FILE* file, png_structp png, png_infop info, double screenGamma, Decoded& out,
                   std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    png_set_strip_16(png);
    png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)) {
        png_set_expand(png);
    }
    // Compositing on a background removes alpha from the output. A bKGD colour is stored in the
    // file's own format, so libpng is asked to expand it; black, used when there is no such chunk,
    // needs no expanding.
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background) != 0) {
        png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    } else {
        png_color_16 black{};
        png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    int intent = 0;
    // An sRGB chunk takes precedence over gAMA, and screenGamma is used only without one. A file
    // with neither chunk is read with a gamma of 0.51.
    if (png_get_sRGB(png, info, &intent) != 0) {
        png_set_sRGB(png, info, intent);
    } else {
        double fileGamma = 0.0;
        if (png_get_gAMA(png, info, &fileGamma) == 0) {
            fileGamma = 0.51;
        }
        png_set_gamma(png, screenGamma, fileGamma);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    // Channels and row size are those after the transformations: a 4-bit palette image 5 pixels
    // wide has 3 bytes a row in the file but 15 here.
    out.channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.data.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = out.data.data() + y * rowBytes;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Passing null instead would select libpng's default flush, which treats the io pointer as a FILE,
// while here it is a Bytes.
void noFlush(png_structp) {}

int channelsOf(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// Spreads the samples over the whole range of the depth, edges included.
uint16_t patternSample(int32_t x, int32_t y, int c, int bitDepth) {
    const uint32_t levels = 1u << bitDepth;
    const uint32_t mix = static_cast<uint32_t>(x) * 7919u + static_cast<uint32_t>(y) * 104729u +
                         static_cast<uint32_t>(c) * 15485863u +
                         static_cast<uint32_t>(x) * static_cast<uint32_t>(y) * 31u;
    // The shift mixes higher bits into the low ones, which are all that the remainder keeps. At
    // depth 8, x = 1, y = 0 and c = 0 give 7919 ^ 61, whose low byte is 210.
    return static_cast<uint16_t>((mix ^ (mix >> 7)) % levels);
}

bool pngEncodeInto(png_structp png, png_infop info, const PngSpec& shape, std::vector<Bytes>& rows,
                   std::vector<png_bytep>& pointers, Bytes& out) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(shape.width),
                 static_cast<png_uint_32>(shape.height), shape.bitDepth, shape.colorType,
                 shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int maxValue = (1 << shape.bitDepth) - 1;
    png_color palette[256];
    png_byte alphas[256];
    const int entries = shape.colorType == PNG_COLOR_TYPE_PALETTE ? maxValue + 1 : 0;
    for (int i = 0; i < entries; ++i) {
        palette[i] = png_color{static_cast<png_byte>(i * 67 + 11), static_cast<png_byte>(i * 131),
                               static_cast<png_byte>(255 - i * 29)};
        // Entry 0 is fully transparent, entry 1 opaque, and the others wrap around a byte: 2 gets
        // 194, 3 gets 291 - 256 = 35.
        alphas[i] = static_cast<png_byte>(i == 0 ? 0 : (i == 1 ? 255 : i * 97));
    }
    if (entries > 0) {
        png_set_PLTE(png, info, palette, entries);
    }
    const auto sampleAt = [&](int32_t x, int32_t y, int c) {
        const int channels = channelsOf(shape.colorType);
        if (!shape.samples.empty()) {
            return shape.samples[(static_cast<size_t>(y) * shape.width + x) * channels + c];
        }
        return patternSample(x, y, c, shape.bitDepth);
    };
    if (shape.transparency) {
        png_color_16 key{};
        if (shape.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, alphas, entries, nullptr);
        } else if (shape.colorType == PNG_COLOR_TYPE_GRAY) {
            // The key is the colour of the second pixel in the first row, or of the first when the
            // width is 1, so at least one pixel matches it. Images with an alpha channel get no
            // tRNS chunk.
            key.gray = sampleAt(1 % shape.width, 0, 0);
            png_set_tRNS(png, info, nullptr, 0, &key);
        } else if (shape.colorType == PNG_COLOR_TYPE_RGB) {
            key.red = sampleAt(1 % shape.width, 0, 0);
            key.green = sampleAt(1 % shape.width, 0, 1);
            key.blue = sampleAt(1 % shape.width, 0, 2);
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    if (shape.background) {
        // Each value stays within the bit depth: at depth 8 grey is 85, red 127, green 63 and blue
        // 255. Palette index 1 exists even at depth 1.
        png_color_16 colour{};
        colour.index = 1;
        colour.gray = static_cast<png_uint_16>(maxValue / 3);
        colour.red = static_cast<png_uint_16>(maxValue / 2);
        colour.green = static_cast<png_uint_16>(maxValue / 4);
        colour.blue = static_cast<png_uint_16>(maxValue);
        png_set_bKGD(png, info, &colour);
    }
    if (shape.gamma) {
        png_set_gAMA(png, info, *shape.gamma);
    }
    if (shape.srgbIntent) {
        png_set_sRGB(png, info, *shape.srgbIntent);
    }

    const int channels = channelsOf(shape.colorType);
    // Rounds up to whole bytes: 5 pixels of 2 bits are 10 bits, so 2 bytes. Rows start at zero
    // because samples below 8 bits are ORed in.
    const size_t rowBytes = (static_cast<size_t>(shape.width) * channels * shape.bitDepth + 7) / 8;
    rows.assign(static_cast<size_t>(shape.height), Bytes(rowBytes, 0));
    pointers.resize(rows.size());
    for (int32_t y = 0; y < shape.height; ++y) {
        Bytes& row = rows[static_cast<size_t>(y)];
        size_t bit = 0;
        for (int32_t x = 0; x < shape.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const uint16_t v = sampleAt(x, y, c);
                if (shape.bitDepth == 16) {
                    row[bit / 8] = static_cast<unsigned char>(v >> 8);
                    row[bit / 8 + 1] = static_cast<unsigned char>(v);
                } else if (shape.bitDepth == 8) {
                    row[bit / 8] = static_cast<unsigned char>(v);
                } else {
                    // The leftmost sample takes the high bits: at depth 2 the second pixel starts
                    // at bit 2 and is shifted by 4. A sample too large for the depth would spill
                    // into its neighbours.
                    const size_t shift = 8 - shape.bitDepth - bit % 8;
                    row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | (v << shift));
                }
                bit += static_cast<size_t>(shape.bitDepth);
            }
        }
        pointers[static_cast<size_t>(y)] = row.data();
    }
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    return true;
}

uint32_t be32(const Bytes& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           uint32_t{b[at + 3]};
}

void putBe32(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<unsigned char>(v >> 24);
    b[at + 1] = static_cast<unsigned char>(v >> 16);
    b[at + 2] = static_cast<unsigned char>(v >> 8);
    b[at + 3] = static_cast<unsigned char>(v);
}

} // namespace

Decoded libjpegDecode(const std::string& path) {
    Decoded out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        out.error = "cannot open " + path;
        return out;
    }
    JpegFailure failure{};
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&failure.pub);
    // jpeg_std_error fills in the whole handler table, so error_exit can be replaced only after
    // it.
    failure.pub.error_exit = jpegFail;
    jpeg_create_decompress(&cinfo);
    if (!jpegDecodeInto(file, cinfo, failure, out)) {
        char text[JMSG_LENGTH_MAX] = {};
        (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), text);
        out.error = text;
    }
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return out;
}

Decoded libpngDecode(const std::string& path, double screenGamma) {
    Decoded out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        out.error = "cannot open " + path;
        return out;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (!pngDecodeInto(file, png, info, screenGamma, out, rows)) {
        out.error = "libpng failed";
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

// A null handle, a failed query and a bitmap without directly reachable bits all give an empty
// result. The Dib borrows the section's memory and is good only while the bitmap lives.
std::optional<Dib> dibOf(HBITMAP bitmap) {
    DIBSECTION section{};
    if (bitmap == nullptr || GetObjectA(bitmap, sizeof section, &section) == 0 ||
        section.dsBm.bmBits == nullptr) {
        return std::nullopt;
    }
    Dib dib;
    dib.width = section.dsBm.bmWidth;
    dib.height = section.dsBm.bmHeight;
    dib.bitCount = section.dsBm.bmBitsPixel;
    dib.stride = section.dsBm.bmWidthBytes;
    dib.bits = static_cast<const unsigned char*>(section.dsBm.bmBits);
    return dib;
}

// The comparison is exact and stops at the first differing sample. One channel needs an 8-bit
// section and three a 24-bit one; 2 or 4 channels are refused. At 8 bits the stored bytes are
// compared, not the palette colours.
testing::AssertionResult sameAsDecoder(HBITMAP bitmap, const Decoded& reference) {
    if (!reference.error.empty()) {
        return testing::AssertionFailure() << "the reference decoder failed: " << reference.error;
    }
    const std::optional<Dib> dib = dibOf(bitmap);
    if (!dib) {
        return testing::AssertionFailure() << "no DIB section";
    }
    if (dib->width != reference.width || dib->height != reference.height) {
        return testing::AssertionFailure()
               << "size " << dib->width << "x" << dib->height << ", decoder " << reference.width
               << "x" << reference.height;
    }
    const int expectedBits = reference.channels == 1 ? 8 : 24;
    if (dib->bitCount != expectedBits || (reference.channels != 1 && reference.channels != 3)) {
        return testing::AssertionFailure()
               << "bit count " << dib->bitCount << " for " << reference.channels << " channels";
    }
    for (int32_t y = 0; y < dib->height; ++y) {
        const unsigned char* ours = dib->row(y);
        const unsigned char* theirs = reference.row(y);
        for (int32_t x = 0; x < dib->width; ++x) {
            for (int c = 0; c < reference.channels; ++c) {
                // Blue first in the section, red first from the decoder.
                const int ourIndex = reference.channels == 3 ? 2 - c : c;
                const int a = ours[x * reference.channels + ourIndex];
                const int b = theirs[x * reference.channels + c];
                if (a != b) {
                    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") sample "
                                                       << c << ": " << a << ", decoder " << b;
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

Bytes pngFile(const PngSpec& shape) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<Bytes> rows;
    std::vector<png_bytep> pointers;
    if (!pngEncodeInto(png, info, shape, rows, pointers, out)) {
        // libpng may fail after some chunks are written, so the partial output is dropped and
        // empty means failure.
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

// After the 8-byte signature, each chunk has 12 bytes around its data: length, type and CRC. IHDR
// at 8 with 13 data bytes puts the next chunk at 33. A last chunk whose data is cut short can
// still be listed.
std::vector<std::string> pngChunkTypes(const Bytes& file) {
    std::vector<std::string> types;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = be32(file, at);
        types.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
        at += 12 + static_cast<size_t>(length);
    }
    return types;
}

// Gives the position of the length field, four bytes before the type, or npos. type must have four
// characters, since memcmp reads that many.
size_t chunkOffset(const Bytes& file, const std::string& type) {
    size_t at = 8;
    while (at + 12 <= file.size()) {
        if (std::memcmp(&file[at + 4], type.data(), 4) == 0) {
            return at;
        }
        at += 12 + static_cast<size_t>(be32(file, at));
    }
    return std::string::npos;
}

// Replaces the data of the first chunk of that type, or returns the file unchanged if there is
// none. The old chunk must be whole, as the tail is copied from behind its CRC. Later chunks move
// by the difference in length.
Bytes withChunkData(const Bytes& file, const std::string& type, const Bytes& data) {
    const size_t at = chunkOffset(file, type);
    if (at == std::string::npos) {
        return file;
    }
    const size_t oldLength = be32(file, at);
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
    Bytes chunk(12 + data.size());
    putBe32(chunk, 0, static_cast<uint32_t>(data.size()));
    std::memcpy(&chunk[4], type.data(), 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    // The CRC covers type and data but not the length field, hence the start at 4.
    const uLong crc = crc32(crc32(0, nullptr, 0), &chunk[4], static_cast<uInt>(4 + data.size()));
    putBe32(chunk, 8 + data.size(), static_cast<uint32_t>(crc));
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 12 + oldLength),
               file.end());
    return out;
}

bool convert(const std::string& arguments) {
    const std::string command = "convert " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Looks for the byte pair without following segment lengths, so a pair inside a segment's data
// matches too. Empty input gives npos.
size_t markerOffset(const Bytes& jpeg, unsigned char code) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) {
            return i;
        }
    }
    return std::string::npos;
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The old value is copied first, as setenv may invalidate the pointer from getenv. previous stays
// empty for an unset variable, so the destructor can tell it from one set to an empty string.
ScopedEnv::ScopedEnv(const char* name, const char* value) : variable(name) {
    if (const char* old = std::getenv(name)) {
        previous = old;
    }
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous) {
        setenv(variable.c_str(), previous->c_str(), 1);
    } else {
        unsetenv(variable.c_str());
    }
}

} // namespace jpegpngtest
