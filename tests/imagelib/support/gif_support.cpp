/*
 * Builds GIF bytes piece by piece, then decodes GIF files twice, through CReadGIF and through
 * giflib, so that the two results can be compared. buildGif writes header, tables and images,
 * sending pixel indices through encodeLzw and packSubBlocks. Both decoders return a Picture of
 * blue-green-red rows without padding, which firstDifference compares; decoding failures travel as
 * text in Picture::error. The functions share no state: files on disk link building to decoding.
 */
#include "gif_support.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "image_info.h"
#include "rastrel_error.h"
#include "read_gif.h"

namespace giftest {

// New bits go in above those still waiting, and whole bytes leave from the bottom. At most 7 bits
// wait between calls, so a 12-bit code makes at most 19 and fits the 32-bit buffer. Codes 4 and 1,
// each 3 bits wide, leave the value 4 + (1 << 3) = 12 waiting.
void CodeWriter::put(unsigned code, int width) {
    pending_ |= (code & ((1u << width) - 1)) << pendingBits_;
    pendingBits_ += width;
    while (pendingBits_ >= 8) {
        bytes_.push_back(static_cast<unsigned char>(pending_));
        pending_ >>= 8;
        pendingBits_ -= 8;
    }
}

Bytes CodeWriter::finish() {
    // Bits above pendingBits_ are already zero, so the last byte needs no masking. A stream ending
    // on a byte boundary gets no extra byte.
    if (pendingBits_ > 0) {
        bytes_.push_back(static_cast<unsigned char>(pending_));
    }
    pending_ = 0;
    pendingBits_ = 0;
    return std::move(bytes_);
}

// Greedy LZW: current is the code of the longest known string, and it goes out only when the next
// index would make an unknown one. With codeSize 2, the indices 1 1 1 1 give clear 4, then 1, 6, 1
// and end 5; code 6 stands for the pair 1 1 and is sent before a decoder has completed that entry.
// Empty input gives just the clear and end codes asked for.
Bytes encodeLzw(const Bytes& indices, int codeSize, const LzwOptions& options) {
    const unsigned clear = 1u << codeSize;
    const unsigned end = clear + 1;
    // Dictionary: (prefix code, next byte) -> code, 0 for none.
    std::vector<uint16_t> dict(4096 * 256);
    unsigned encoderNext = 0;
    // The width follows the decoder's table, which lags the encoder's by one entry.
    unsigned decoderNext = 0;
    int width = 0;
    bool firstAfterClear = true;
    int codesSinceClear = 0;
    CodeWriter out;

    auto reset = [&] {
        // New codes start above the clear and end codes, so a stored code is never 0 and 0 can
        // mean an absent entry. Old strings must go because the decoder forgets them too.
        std::fill(dict.begin(), dict.end(), 0);
        encoderNext = clear + 2;
        decoderNext = clear + 2;
        width = codeSize + 1;
        firstAfterClear = true;
        codesSinceClear = 0;
    };
    auto emit = [&](unsigned code) {
        out.put(code, width);
        if (code == clear) {
            reset();
            return;
        }
        // The first code after a clear has no predecessor and adds no decoder entry. With codeSize
        // 2 the table starts at 6, the second code takes it to 7 and the third to 8, so the fourth
        // is 4 bits wide.
        if (firstAfterClear) {
            firstAfterClear = false;
        } else if (decoderNext < 4096) {
            ++decoderNext;
        }
        if (decoderNext >= (1u << width) && width < 12) {
            ++width;
        }
        ++codesSinceClear;
    };

    reset();
    if (options.leadingClear) {
        out.put(clear, width);
    }
    if (!indices.empty()) {
        unsigned current = indices[0];
        for (size_t i = 1; i < indices.size(); ++i) {
            const unsigned p = indices[i];
            const uint16_t found = dict[current * 256 + p];
            if (found != 0) {
                current = found;
                continue;
            }
            emit(current);
            if (encoderNext < 4096) {
                dict[current * 256 + p] = static_cast<uint16_t>(encoderNext++);
            }
            current = p;
            // Fullness is judged by the decoder's count, which reaches 4096 one code after
            // encoderNext does. current already holds the unsent index p, so a clear here loses
            // nothing: the next string starts from it.
            const bool full = decoderNext == 4096;
            if ((options.policy == ClearPolicy::kWhenFull && full) ||
                (options.policy == ClearPolicy::kEvery && codesSinceClear >= options.clearEvery)) {
                emit(clear);
            }
        }
        emit(current);
    }
    if (options.endCode) {
        out.put(end, width);
    }
    return out.finish();
}

// blockSize must lie between 1 and 255, because the length is one byte and the loop advances by
// blockSize. 600 bytes at 255 become blocks of 255, 255 and 90. Empty data yields only the
// terminator.
Bytes packSubBlocks(const Bytes& data, int blockSize, bool terminator) {
    Bytes out;
    for (size_t i = 0; i < data.size(); i += static_cast<size_t>(blockSize)) {
        const size_t n = std::min(data.size() - i, static_cast<size_t>(blockSize));
        out.push_back(static_cast<unsigned char>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(i),
                   data.begin() + static_cast<long>(i + n));
    }
    if (terminator) {
        out.push_back(0);
    }
    return out;
}

// Finds the smallest n for which 2 << n holds count entries: 2 gives 0, 256 gives 7, and 5 gives
// 2, a table of 8.
int tableBits(size_t count) {
    int bits = 0;
    while ((2u << bits) < count) {
        ++bits;
    }
    return bits;
}

std::vector<Rgb> makeTable(size_t count, unsigned seed) {
    std::vector<Rgb> table(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned v = static_cast<unsigned>(i) * 2654435761u + seed * 40503u;
        // Blue takes the low byte of i, which alone keeps up to 256 entries distinct whatever the
        // seed does to red and green.
        table[i] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                    static_cast<unsigned char>(i)};
    }
    return table;
}

// Draws a value and a run length in turn from a 32-bit xorshift generator, so equal arguments give
// equal pictures. colours and maxRun must not be 0, as both are divisors. The last run stops at
// count.
Bytes makeIndices(size_t count, unsigned colours, unsigned seed, int maxRun) {
    Bytes out(count);
    uint32_t state = seed * 747796405u + 2891336453u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    size_t i = 0;
    while (i < count) {
        const unsigned value = next() % colours;
        size_t run = 1 + next() % static_cast<unsigned>(maxRun);
        for (; run > 0 && i < count; --run) {
            out[i++] = static_cast<unsigned char>(value);
        }
    }
    return out;
}

namespace {

void putWord(Bytes& out, int v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// Pads with black up to the size that the flags announce through the same tableBits call;
// otherwise a reader would take image bytes for colours. Five colours become 8 entries, 24 bytes.
void putTable(Bytes& out, const std::vector<Rgb>& table) {
    const size_t size = 2u << tableBits(table.size());
    for (size_t i = 0; i < size; ++i) {
        const Rgb c = i < table.size() ? table[i] : Rgb{0, 0, 0};
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
}

// Copies whole rows in GIF's four interlace passes. For height 8 the order is 0, 4, 2, 6, 1, 3, 5,
// 7.
Bytes interlaceOrder(const Bytes& indices, int width, int height) {
    Bytes out;
    out.reserve(indices.size());
    static const int start[] = {0, 4, 2, 1};
    static const int step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int r = start[pass]; r < height; r += step[pass]) {
            out.insert(out.end(), indices.begin() + static_cast<long>(r) * width,
                       indices.begin() + static_cast<long>(r + 1) * width);
        }
    }
    return out;
}

} // namespace

Bytes buildGif(const FileSpec& shape) {
    Bytes out;
    const std::string signature = "GIF" + shape.version;
    out.insert(out.end(), signature.begin(), signature.end());
    const ImageSpec* first = shape.images.empty() ? nullptr : &shape.images[0];
    putWord(out, shape.screenWidth ? shape.screenWidth : (first ? first->width : 1));
    putWord(out, shape.screenHeight ? shape.screenHeight : (first ? first->height : 1));
    unsigned char packed = 0x70;
    if (!shape.globalTable.empty()) {
        packed |= 0x80 | static_cast<unsigned char>(tableBits(shape.globalTable.size()));
    }
    out.push_back(packed);
    out.push_back(0); // background
    out.push_back(0); // aspect
    if (!shape.globalTable.empty()) {
        putTable(out, shape.globalTable);
    }
    for (const ImageSpec& image : shape.images) {
        for (const Bytes& extension : image.extensionsBefore) {
            out.insert(out.end(), extension.begin(), extension.end());
        }
        out.push_back(0x2C);
        putWord(out, image.left);
        putWord(out, image.top);
        putWord(out, image.width);
        putWord(out, image.height);
        unsigned char flags = image.interlaced ? 0x40 : 0;
        if (!image.localTable.empty()) {
            flags |= 0x80 | static_cast<unsigned char>(tableBits(image.localTable.size()));
        }
        out.push_back(flags);
        if (!image.localTable.empty()) {
            putTable(out, image.localTable);
        }
        out.push_back(static_cast<unsigned char>(image.codeSize));
        // Indices are kept in display order, so interlacing has to happen here, before the LZW
        // strings are formed.
        const Bytes order = image.interlaced
                                ? interlaceOrder(image.indices, image.width, image.height)
                                : image.indices;
        const Bytes packedData =
            packSubBlocks(encodeLzw(order, image.codeSize, image.lzw), image.blockSize);
        out.insert(out.end(), packedData.begin(), packedData.end());
    }
    if (shape.trailer) {
        out.push_back(0x3B);
    }
    return out;
}

// Walks the global table and extension blocks by their stored lengths up to the first image
// separator. Searching for 0x2C directly would not do, because that value can occur inside colours
// and extension data.
std::optional<FirstImage> findFirstImage(const Bytes& f) {
    if (f.size() < 13) {
        return std::nullopt;
    }
    // Skips a run of sub-blocks starting at at; returns the position of its empty terminator,
    // or the file's size when the run is cut short.
    auto skipSubBlocks = [&f](size_t at) {
        while (at < f.size() && f[at] != 0) {
            at += f[at] + 1u;
        }
        return std::min(at, f.size());
    };
    // Header and screen descriptor take 6 + 7 bytes. Flags of 0x81 mean 2 << 1 = 4 colours of 3
    // bytes, so the blocks start at 13 + 12 = 25.
    size_t at = 13 + ((f[10] & 0x80) ? 3u * (2u << (f[10] & 7)) : 0u);
    while (at < f.size() && f[at] != 0x2C) {
        if (f[at] == 0x21) {
            // Sub-blocks begin after the introducer and the label. The result is the position of
            // the empty terminator, which the increment below steps past.
            at = skipSubBlocks(at + 2);
        }
        ++at;
    }
    // The descriptor is the separator and nine bytes more.
    if (at >= f.size() || f.size() - at < 10) {
        return std::nullopt;
    }
    FirstImage image;
    image.separator = at;
    image.flags = f[at + 9];
    at += 10;
    if (image.flags & 0x80) {
        at += 3u * (2u << (image.flags & 7));
    }
    image.codeSizeAt = at;
    image.terminator = skipSubBlocks(at + 1);
    return image;
}

// Drives one CReadGIF in the order header, buffers, rows, finish. A RastrelError becomes
// picture.error, while other exceptions pass through. The file is opened before the reader exists
// and closed after it is gone.
Picture readWithReader(const std::string& path, HWND progressWindow) {
    Picture picture;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        picture.error = "cannot open " + path;
        return picture;
    }
    ImageInfo info;
    info.fileName = path.c_str();
    info.progressWindow = progressWindow;
    info.file = file.get();
    try {
        CReadGIF reader(info);
        reader.file = file.get();
        reader.ReadHeader(info);
        picture.width = info.width;
        picture.height = info.height;
        const uint64_t stride = strideFor(info.width, info.bytesPerPixel);
        // The dimensions come from the file, so they are bounded before anything is allocated:
        // more than 64 MiB of rows is refused.
        if (info.width <= 0 || info.height <= 0 || stride * info.height > (64u << 20)) {
            picture.error = "size refused by the test driver";
            return picture;
        }
        // Padding starts as a marker so that writes outside the pixels show up.
        std::vector<unsigned char> bits(stride * info.height, 0xA5);
        std::vector<unsigned char*> rows(static_cast<size_t>(info.height));
        for (int32_t r = 0; r < info.height; ++r) {
            rows[r] = bits.data() + stride * r;
        }
        info.bits = bits.data();
        info.rows = rows.data();
        info.stride = static_cast<int32_t>(stride);
        int32_t done = 0;
        while (done < info.height) {
            const int32_t now = reader.ReadRows(info);
            // ReadRows is expected to return the total of rows finished so far. Without growth the
            // loop would never end, so a stalled reader becomes an error.
            if (now <= done) {
                picture.error = "ReadRows made no progress";
                return picture;
            }
            done = now;
        }
        reader.Finish(info);
        const size_t rowBytes = static_cast<size_t>(info.width) * 3;
        picture.bgr.reserve(rowBytes * info.height);
        for (int32_t r = 0; r < info.height; ++r) {
            picture.bgr.insert(picture.bgr.end(), rows[r], rows[r] + rowBytes);
            for (size_t i = rowBytes; i < stride; ++i) {
                picture.paddingTouched |= rows[r][i] != 0xA5;
            }
        }
    } catch (const RastrelError& e) {
        picture.error = e.message;
    }
    return picture;
}

namespace {

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

std::string errorText(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}

// Returns null and fills error on failure. A file without images counts as a failure, so callers
// can use SavedImages[0] directly.
std::unique_ptr<GifFileType, GifCloser> slurp(const std::string& path, std::string& error) {
    int code = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &code));
    if (!gif) {
        error = "giflib open: " + errorText(code);
        return gif;
    }
    if (DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) {
        error = "giflib slurp: " + errorText(gif->Error);
        gif.reset();
    }
    return gif;
}

} // namespace

Bytes giflibIndices(const std::string& path) {
    std::string error;
    auto gif = slurp(path, error);
    if (!gif) {
        return {};
    }
    const SavedImage& image = gif->SavedImages[0];
    const size_t n = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
    return Bytes(image.RasterBits, image.RasterBits + n);
}

Picture decodeWithGiflib(const std::string& path) {
    Picture picture;
    auto gif = slurp(path, picture.error);
    if (!gif) {
        return picture;
    }
    // All 256 entries exist and start black, so any index byte finds a colour. A local table of 4
    // over a global one of 16 replaces entries 0 to 3 and leaves 4 to 15, which is why the global
    // table goes first.
    unsigned char planes[256][3] = {};
    auto overlay = [&](const ColorMapObject* map) {
        if (map == nullptr) {
            return;
        }
        for (int i = 0; i < map->ColorCount && i < 256; ++i) {
            planes[i][0] = map->Colors[i].Blue;
            planes[i][1] = map->Colors[i].Green;
            planes[i][2] = map->Colors[i].Red;
        }
    };
    const SavedImage& image = gif->SavedImages[0];
    overlay(gif->SColorMap);
    overlay(image.ImageDesc.ColorMap);
    picture.width = image.ImageDesc.Width;
    picture.height = image.ImageDesc.Height;
    const size_t n = static_cast<size_t>(picture.width) * picture.height;
    picture.bgr.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(&picture.bgr[3 * i], planes[image.RasterBits[i]], 3);
    }
    return picture;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rastrel-gif-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the real name is known only after the call.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string firstDifference(const Picture& actual, const Picture& expected) {
    std::ostringstream out;
    // An error on either side counts as a difference, even when both failed alike.
    if (!actual.error.empty() || !expected.error.empty()) {
        out << "errors: ours \"" << actual.error << "\", reference \"" << expected.error << "\"";
        return out.str();
    }
    // Sizes must agree before offsets can be turned into coordinates: in a picture 10 wide, byte
    // 69 is pixel 23, at (3, 2).
    if (actual.width != expected.width || actual.height != expected.height) {
        out << "size " << actual.width << "x" << actual.height << " against " << expected.width
            << "x" << expected.height;
        return out.str();
    }
    if (actual.paddingTouched) {
        return "row padding was written";
    }
    for (size_t i = 0; i < actual.bgr.size() && i < expected.bgr.size(); i += 3) {
        if (std::memcmp(&actual.bgr[i], &expected.bgr[i], 3) != 0) {
            const size_t pixel = i / 3;
            out << "pixel (" << pixel % actual.width << ", " << pixel / actual.width << "): ours "
                << int(actual.bgr[i]) << "," << int(actual.bgr[i + 1]) << ","
                << int(actual.bgr[i + 2]) << " reference " << int(expected.bgr[i]) << ","
                << int(expected.bgr[i + 1]) << "," << int(expected.bgr[i + 2]);
            return out.str();
        }
    }
    return {};
}

} // namespace giftest
