// The readers' decoding budget: a file that asks for more work than its bytes pay for fails
// with "JPEG File Too Complex", "PNG File Too Complex" or "GIF File Too Complex" before that
// work, bytes of the file raise what it may spend, and large real pictures still read as their
// decoders read them.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg_png_support.h"
#include "rastrel.h"
#include "support.h"

namespace {

using jpegpngtest::Bytes;
using jpegpngtest::libjpegDecode;
using jpegpngtest::libpngDecode;
using jpegpngtest::PngSpec;
using jpegpngtest::sameAsDecoder;

class ReadBudget : public testing::Test {
protected:
    std::string write(const Bytes& bytes, const std::string& name) {
        return dir.write(name, bytes);
    }

    // SCREEN_GAMMA unset, as the PNG reader's own tests have it.
    jpegpngtest::ScopedEnv gamma{"SCREEN_GAMMA", nullptr};
    imagetest::TempDir dir;
};

void expectRefused(const std::string& path, const char* text) {
    std::strcpy(_LastError, "");
    const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    EXPECT_EQ(bitmap, nullptr) << path;
    EXPECT_STREQ(_RastrelGetLastError(), text) << path;
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
}

// Reads the file and checks the section's size and depth; the bitmap is the caller's.
HBITMAP expectRead(const std::string& path, int32_t width, int32_t height, int bitCount) {
    const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    EXPECT_NE(bitmap, nullptr) << path << ": " << _RastrelGetLastError();
    if (bitmap != nullptr) {
        const auto dib = jpegpngtest::dibOf(bitmap);
        EXPECT_TRUE(dib);
        if (dib) {
            EXPECT_EQ(dib->width, width);
            EXPECT_EQ(dib->height, height);
            EXPECT_EQ(dib->bitCount, bitCount);
        }
    }
    return bitmap;
}

// ---- JPEG

// A smooth pattern with some grain, so that every scan has coefficients to carry.
unsigned char sample(int x, int y, int c) {
    const uint32_t grain = (static_cast<uint32_t>(x) * 2654435761u ^
                            static_cast<uint32_t>(y) * 40503u ^ static_cast<uint32_t>(c) * 977u) >>
                           27;
    return static_cast<unsigned char>((x / 7 + y / 5 + 60 * c + static_cast<int>(grain)) & 0xFF);
}

struct JpegShape {
    int width = 16;
    int height = 16;
    int components = 1; // 1 grey, 3 colour
    bool progressive = false;
    bool fullChroma = false;       // 4:4:4 rather than libjpeg's 4:2:0
    bool scanPerComponent = false; // sequential, each component in a scan of its own
};

// A file written by libjpeg with its standard scripts: six scans for progressive grey, ten for
// progressive colour.
Bytes jpegFile(const JpegShape& shape) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(shape.width);
    cinfo.image_height = static_cast<JDIMENSION>(shape.height);
    cinfo.input_components = shape.components;
    cinfo.in_color_space = shape.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    if (shape.fullChroma) {
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    jpeg_scan_info perComponent[3] = {};
    if (shape.scanPerComponent) {
        for (int c = 0; c < shape.components; ++c) {
            perComponent[c].comps_in_scan = 1;
            perComponent[c].component_index[0] = c;
            perComponent[c].Se = 63;
        }
        cinfo.scan_info = perComponent;
        cinfo.num_scans = shape.components;
    }
    if (shape.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(shape.width) * shape.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < shape.width; ++x) {
            for (int c = 0; c < shape.components; ++c) {
                row[static_cast<size_t>(x) * shape.components + c] = sample(x, y, c);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// A JPEG cut at its scans: the head up to the first scan's tables, then each scan with the
// tables in front of it and its entropy-coded data.
struct JpegScans {
    Bytes head;
    std::vector<Bytes> scans;
};

JpegScans splitScans(const Bytes& jpeg) {
    JpegScans parts;
    parts.head.assign(jpeg.begin(), jpeg.begin() + 2);
    Bytes pending; // segments since the last scan
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xD9) {
        size_t end = at + 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
        const bool scan = jpeg[at + 1] == 0xDA;
        if (scan) {
            // The data runs to the next marker that is neither a stuffed byte nor a restart.
            while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0x00 &&
                                              (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7))) {
                ++end;
            }
        }
        Bytes& into = parts.scans.empty() && !scan ? parts.head : pending;
        into.insert(into.end(), jpeg.begin() + static_cast<long>(at),
                    jpeg.begin() + static_cast<long>(end));
        if (scan) {
            parts.scans.push_back(pending);
            pending.clear();
        }
        at = end;
    }
    return parts;
}

Bytes joinScans(const JpegScans& parts) {
    Bytes jpeg = parts.head;
    for (const Bytes& scan : parts.scans) {
        jpeg.insert(jpeg.end(), scan.begin(), scan.end());
    }
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}

// Makes the frame claim another size; the scans' data then covers only the picture's top left
// corner, and libjpeg fills in the rest, walking every block of every scan all the same.
void claimSize(JpegScans& parts, unsigned width, unsigned height) {
    Bytes& head = parts.head;
    for (size_t at = 2; at + 9 <= head.size();
         at += 2 + (size_t{head[at + 2]} << 8 | head[at + 3])) {
        if (head[at + 1] == 0xC0 || head[at + 1] == 0xC2) {
            head[at + 5] = static_cast<unsigned char>(height >> 8);
            head[at + 6] = static_cast<unsigned char>(height);
            head[at + 7] = static_cast<unsigned char>(width >> 8);
            head[at + 8] = static_cast<unsigned char>(width);
            return;
        }
    }
    ADD_FAILURE() << "no frame header";
}

// The head and the first scan's header, without its data.
Bytes headerOnly(const JpegScans& parts) {
    Bytes file = parts.head;
    const Bytes& first = parts.scans.front();
    size_t at = 0;
    for (;;) {
        const size_t end = at + 2 + (size_t{first[at + 2]} << 8 | first[at + 3]);
        file.insert(file.end(), first.begin() + static_cast<long>(at),
                    first.begin() + static_cast<long>(end));
        if (first[at + 1] == 0xDA) {
            return file;
        }
        at = end;
    }
}

// Repeats scan `which` until there are `total`: each repeat is a pointless but readable pass
// over the whole picture.
void repeatScan(JpegScans& parts, size_t which, size_t total) {
    const Bytes scan = parts.scans.at(which);
    while (parts.scans.size() < total) {
        parts.scans.push_back(scan);
    }
}

// Comment segments after the start-of-image marker until the file is `total` bytes long.
Bytes paddedTo(const Bytes& jpeg, size_t total) {
    Bytes comments;
    while (jpeg.size() + comments.size() + 4 <= total) {
        const size_t length = std::min<size_t>(65533, total - jpeg.size() - comments.size() - 4);
        comments.insert(comments.end(), {0xFF, 0xFE, static_cast<unsigned char>((length + 2) >> 8),
                                         static_cast<unsigned char>(length + 2)});
        comments.insert(comments.end(), length, 0x20);
    }
    comments.insert(comments.begin(), jpeg.begin(), jpeg.begin() + 2);
    comments.insert(comments.end(), jpeg.begin() + 2, jpeg.end());
    return comments;
}

TEST_F(ReadBudget, JpegScansThatWalkABigPictureOverAndOverAreRefused) {
    JpegShape grey;
    grey.progressive = true;
    JpegShape sequential;
    sequential.components = 3;
    sequential.fullChroma = true;
    sequential.scanPerComponent = true;
    struct Case {
        const char* name;
        JpegShape shape;
        unsigned side;
        size_t repeated;
        size_t scans;
        int bitCount;
    } cases[] = {
        // The refinement of every coefficient, the costliest pass over a block.
        {"last scan of a progressive file", grey, 4096, 5, 40, 8},
        // A DC scan looks at one coefficient a block, but still at every block.
        {"first scan of a progressive file", grey, 4096, 0, 200, 8},
        // Not progressive at all: a component's scan may come again.
        {"a sequential scan", sequential, 2048, 0, 200, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegScans parts = splitScans(jpegFile(c.shape));
        ASSERT_GT(parts.scans.size(), c.repeated);
        claimSize(parts, c.side, c.side);
        // With only its own scans the picture reads.
        const HBITMAP bitmap =
            expectRead(write(joinScans(parts), "once.jpg"), static_cast<int32_t>(c.side),
                       static_cast<int32_t>(c.side), c.bitCount);
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        repeatScan(parts, c.repeated, c.scans);
        // Far from the cap on scans: it is the work that is refused.
        ASSERT_LT(parts.scans.size(), 500u);
        const Bytes file = joinScans(parts);
        ASSERT_LT(file.size(), 64u * 1024);
        expectRefused(write(file, "scans.jpg"), "JPEG File Too Complex");
    }
}

TEST_F(ReadBudget, AJpegHeaderAloneCannotClaimAHugePicture) {
    // Each file ends after its first scan's header: libjpeg would fill in the whole picture, so
    // the picture itself is the work.
    JpegShape baseline;
    JpegShape progressive;
    progressive.progressive = true;
    struct Case {
        const char* name;
        JpegShape shape;
        unsigned side;
    } cases[] = {
        {"baseline", baseline, 30000},
        {"progressive", progressive, 14000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegScans parts = splitScans(jpegFile(c.shape));
        claimSize(parts, c.side, c.side);
        expectRefused(write(headerOnly(parts), "header.jpg"), "JPEG File Too Complex");
    }
}

TEST_F(ReadBudget, JpegBytesRaiseTheAllowance) {
    JpegShape grey;
    grey.progressive = true;
    JpegScans parts = splitScans(jpegFile(grey));
    claimSize(parts, 8192, 8192);
    repeatScan(parts, parts.scans.size() - 1, 10);
    const Bytes file = joinScans(parts);
    expectRefused(write(file, "bare.jpg"), "JPEG File Too Complex");
    // The same scans in a file of 2 MiB: what real data of that size could have cost.
    const HBITMAP bitmap = expectRead(write(paddedTo(file, 2u << 20), "padded.jpg"), 8192, 8192, 8);
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
}

TEST_F(ReadBudget, LargeProgressivePhotosStillReadAsLibjpegReadsThem) {
    struct Case {
        const char* name;
        int components;
        bool fullChroma;
        size_t scans;
    } cases[] = {
        {"colour 4:2:0", 3, false, 10},
        {"colour 4:4:4", 3, true, 10},
        {"grey", 1, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegShape shape;
        shape.width = 4000;
        shape.height = 3000;
        shape.components = c.components;
        shape.fullChroma = c.fullChroma;
        shape.progressive = true;
        const Bytes file = jpegFile(shape);
        ASSERT_EQ(splitScans(file).scans.size(), c.scans);
        const std::string path = write(file, "photo.jpg");
        const HBITMAP bitmap = expectRead(path, 4000, 3000, c.components == 1 ? 8 : 24);
        if (bitmap != nullptr) {
            EXPECT_TRUE(sameAsDecoder(bitmap, libjpegDecode(path)));
            DeleteObject(bitmap);
        }
    }
}

// ---- PNG

Bytes pngChunk(const char* type, const Bytes& data) {
    Bytes chunk(12 + data.size());
    const auto length = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) {
        chunk[static_cast<size_t>(i)] = static_cast<unsigned char>(length >> (24 - 8 * i));
    }
    std::memcpy(&chunk[4], type, 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    const uLong crc = crc32(crc32(0, nullptr, 0), &chunk[4], static_cast<uInt>(4 + data.size()));
    for (int i = 0; i < 4; ++i) {
        chunk[8 + data.size() + static_cast<size_t>(i)] =
            static_cast<unsigned char>(crc >> (24 - 8 * i));
    }
    return chunk;
}

// A non-interlaced PNG of zero samples: its zlib stream inflates to the picture's rows and then
// `extra` more zero bytes; a private chunk of `padding` bytes before the data.
Bytes zeroPng(uint32_t width, uint32_t height, int colorType, int channels, size_t extra,
              size_t padding) {
    const size_t rowBytes = 1 + static_cast<size_t>(width) * channels;
    Bytes data;
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    const Bytes zeros(1 << 20, 0);
    Bytes out(1 << 16);
    auto feed = [&](size_t bytes, int flush) {
        do {
            const size_t now = std::min(bytes, zeros.size());
            stream.next_in = const_cast<Bytef*>(zeros.data());
            stream.avail_in = static_cast<uInt>(now);
            bytes -= now;
            const int mode = bytes == 0 ? flush : Z_NO_FLUSH;
            do {
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
                deflate(&stream, mode);
                data.insert(data.end(), out.data(), out.data() + (out.size() - stream.avail_out));
            } while (stream.avail_out == 0);
        } while (bytes > 0);
    };
    feed(rowBytes * height + extra, Z_FINISH);
    deflateEnd(&stream);

    Bytes header(13, 0);
    for (int i = 0; i < 4; ++i) {
        header[static_cast<size_t>(i)] = static_cast<unsigned char>(width >> (24 - 8 * i));
        header[static_cast<size_t>(4 + i)] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = static_cast<unsigned char>(colorType);
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk :
         {pngChunk("IHDR", header), padding > 0 ? pngChunk("prVt", Bytes(padding, 0)) : Bytes{},
          pngChunk("IDAT", data), pngChunk("IEND", {})}) {
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}

// The IHDR's width and height fields, with the CRC made good again.
Bytes withSize(const Bytes& file, uint32_t width, uint32_t height) {
    const size_t ihdr = jpegpngtest::chunkOffset(file, "IHDR");
    Bytes data(file.begin() + static_cast<long>(ihdr + 8),
               file.begin() + static_cast<long>(ihdr + 8 + 13));
    for (int i = 0; i < 4; ++i) {
        data[static_cast<size_t>(i)] = static_cast<unsigned char>(width >> (24 - 8 * i));
        data[static_cast<size_t>(4 + i)] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    return jpegpngtest::withChunkData(file, "IHDR", data);
}

TEST_F(ReadBudget, PngPicturesTheirFileCannotPayForAreRefusedFromTheHeader) {
    // Each header claims a picture whose data, all zeros, would fit in less than the file; the
    // small picture's data that follows is never reached.
    struct Case {
        const char* name;
        int colorType;
        int bitDepth;
        bool interlaced;
        bool transparency;
        uint32_t side;
    } cases[] = {
        // Seven passes, each merged into the section pixel by pixel.
        {"1-bit grey, interlaced", PNG_COLOR_TYPE_GRAY, 1, true, false, 20000},
        {"8-bit grey", PNG_COLOR_TYPE_GRAY, 8, false, false, 20000},
        {"8-bit colour with alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 8000},
        {"1-bit palette with transparency", PNG_COLOR_TYPE_PALETTE, 1, false, true, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngSpec shape;
        shape.colorType = c.colorType;
        shape.bitDepth = c.bitDepth;
        shape.interlaced = c.interlaced;
        shape.transparency = c.transparency;
        const Bytes file = withSize(jpegpngtest::pngFile(shape), c.side, c.side);
        expectRefused(write(file, "huge.png"), "PNG File Too Complex");
    }
}

TEST_F(ReadBudget, PngBytesRaiseTheAllowance) {
    // 81 MB of rows with alpha to compose, in some 80 KB.
    const Bytes bare = zeroPng(4500, 4500, PNG_COLOR_TYPE_RGB_ALPHA, 4, 0, 0);
    expectRefused(write(bare, "bare.png"), "PNG File Too Complex");
    const Bytes padded = zeroPng(4500, 4500, PNG_COLOR_TYPE_RGB_ALPHA, 4, 0, 1u << 20);
    const HBITMAP bitmap = expectRead(write(padded, "padded.png"), 4500, 4500, 24);
    if (bitmap != nullptr) {
        // Transparent black over the black that stands in for a missing background.
        EXPECT_EQ(imagetest::pixelsOf(bitmap).at(4499, 4499), (imagetest::Bgr{0, 0, 0}));
        DeleteObject(bitmap);
    }
}

TEST_F(ReadBudget, APngStreamThatGoesOnPastThePictureIsCutShort) {
    // A little left over is libpng's warning, and the picture reads.
    const std::string little = write(zeroPng(16, 16, PNG_COLOR_TYPE_GRAY, 1, 4096, 0), "a.png");
    std::strcpy(_LastError, "");
    const HBITMAP bitmap = expectRead(little, 16, 16, 8);
    EXPECT_STREQ(_LastError, "IDAT: Too much image data");
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    // 128 MiB more in some 130 KB: libpng would inflate it all, to nowhere, after the last row.
    const Bytes endless = zeroPng(16, 16, PNG_COLOR_TYPE_GRAY, 1, 128u << 20, 0);
    ASSERT_LT(endless.size(), 200u * 1024);
    expectRefused(write(endless, "b.png"), "PNG File Too Complex");
}

TEST_F(ReadBudget, ALargeInterlacedPngStillReadsAsLibpngReadsIt) {
    // Interlaced colour costs the most a pixel.
    PngSpec shape;
    shape.width = 4000;
    shape.height = 3000;
    shape.interlaced = true;
    const std::string path = write(jpegpngtest::pngFile(shape), "picture.png");
    const HBITMAP bitmap = expectRead(path, 4000, 3000, 24);
    if (bitmap != nullptr) {
        EXPECT_TRUE(sameAsDecoder(bitmap, libpngDecode(path)));
        DeleteObject(bitmap);
    }
}

// ---- GIF

// A GIF claiming width x height whose data is one pixel and the end code (clear, 0, end at
// 3 bits), then padding sub-blocks of zeros (which the decoder skips) up to dataBytes of data.
Bytes claimingGif(unsigned width, unsigned height, size_t dataBytes, bool interlaced = false) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    const auto put16 = [&](unsigned v) {
        gif.push_back(static_cast<unsigned char>(v));
        gif.push_back(static_cast<unsigned char>(v >> 8));
    };
    put16(width);
    put16(height);
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255}); // a two-colour table
    gif.push_back(0x2C);
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    gif.push_back(interlaced ? 0x40 : 0);
    gif.push_back(2);
    gif.insert(gif.end(), {2, 0x44, 0x01});
    for (size_t left = dataBytes - 2; left > 0;) {
        const size_t n = std::min<size_t>(left, 255);
        gif.push_back(static_cast<unsigned char>(n));
        gif.insert(gif.end(), n, 0);
        left -= n;
    }
    gif.insert(gif.end(), {0, 0x3B});
    return gif;
}

TEST_F(ReadBudget, AGifPictureItsDataCannotCoverIsRefusedBeforeAnyBitmap) {
    struct Case {
        const char* name;
        unsigned width, height;
        bool interlaced;
    } cases[] = {
        {"16384 x 16384", 16384, 16384, false},
        {"16384 x 16384 interlaced", 16384, 16384, true},
        {"wide", 65535, 64, false},
        {"just past the base and its two bytes", 1030, 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = claimingGif(c.width, c.height, 2, c.interlaced);
        ASSERT_LE(file.size(), 35u);
        const DWORD bitmaps = GetGuiResources(nullptr, GR_GDIOBJECTS);
        expectRefused(write(file, "claim.gif"), "GIF File Too Complex");
        EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), bitmaps);
    }
    // Within the base a short file still reads, blank past its one pixel.
    const HBITMAP small = expectRead(write(claimingGif(1024, 1024, 2), "base.gif"), 1024, 1024, 24);
    if (small != nullptr) {
        DeleteObject(small);
    }
}

TEST_F(ReadBudget, GifDataBytesRaiseTheAllowanceByWhatTheyCouldHold) {
    // 1 Mi pixels and 2731 a byte of data: at 2731 pixels a row, 383 rows and one a byte.
    const size_t data = 1000;
    const HBITMAP bitmap =
        expectRead(write(claimingGif(2731, 383 + data, data), "paid.gif"), 2731, 383 + data, 24);
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    expectRefused(write(claimingGif(2731, 384 + data, data), "unpaid.gif"), "GIF File Too Complex");
}

} // namespace
