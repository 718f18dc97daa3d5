/*
 * Makes run-length BMP files in memory and gets pixels back out of BMP files, so that two decodes
 * of one picture can be compared. encodeRle walks a palette picture and has Encoder choose each
 * run, and rleFile puts the headers and the colour table in front of the stream. Both have to be
 * given the same compression, since neither can check it against the other. In the other direction
 * plainPalettePicture unpacks uncompressed files itself, while magickRead leaves the decoding to
 * ImageMagick. Pictures are held top-down and streams run bottom-up; Encoder::at is where the
 * encoder turns one into the other.
 */
#include "rle_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "child_process.h"

namespace rletest {

namespace {

// Keeps only the low byte of each value, so counts have to be capped at 255 before they get here.
void put(Bytes& out, std::initializer_list<unsigned> bytes) {
    for (unsigned b : bytes) {
        out.push_back(static_cast<unsigned char>(b));
    }
}

// Moves the pen dx right and dy up in steps a delta can hold.
void putDelta(Bytes& out, int32_t dx, int32_t dy) {
    // Neither distance may be negative, as a delta moves only right and up; encodeRle ends the
    // line first when the next pixel lies to the left. A dx of 600 becomes three deltas of 255,
    // 255 and 90.
    while (dx > 0 || dy > 0) {
        const int32_t x = std::min(dx, 255);
        const int32_t y = std::min(dy, 255);
        put(out, {0, 2, static_cast<unsigned>(x), static_cast<unsigned>(y)});
        dx -= x;
        dy -= y;
    }
}

// Keeps a reference to the picture, which must outlive the encoder. The pen position stays with
// the caller, and putSegment reports how far to move it.
class Encoder {
public:
    Encoder(const IndexedPicture& picture, bool fourBits) : p(picture), fourBits(fourBits) {}

    // Row 0 is the bottom one, the first in the stream.
    unsigned at(int32_t x, int32_t row) const {
        return p.indices[static_cast<size_t>(p.height - 1 - row) * p.width + x];
    }
    // At least 1, and never past the end of the row or the 255 that a count byte can hold.
    int32_t runAt(int32_t x, int32_t row) const {
        int32_t n = 1;
        while (x + n < p.width && n < 255 && at(x + n, row) == at(x, row)) {
            ++n;
        }
        return n;
    }

    // From x on, a run of one index, or the pixels up to the next such run as one absolute
    // run; the pixels used.
    int32_t putSegment(Bytes& out, int32_t x, int32_t row) const {
        const int32_t same = runAt(x, row);
        int32_t span = 0;
        if (same < 3) {
            // Whole short runs are gathered until one of three or more begins. For 1 2 2 3 3 3 the
            // span grows to 1, then 3, and stops before the 3s. The cap matters when a pair starts
            // at 254.
            while (x + span < p.width && span < 255 && runAt(x + span, row) < 3) {
                span = std::min(span + runAt(x + span, row), 255);
            }
        }
        // After a zero byte, 0, 1 and 2 mean end of line, end of bitmap and delta, so an absolute
        // run needs at least three pixels. Shorter stretches go out as encoded runs, one per call.
        if (span < 3) {
            const unsigned index = at(x, row);
            // At 4 bits the byte holds two indices that alternate along the run, so both halves
            // get the same one: 5 becomes 0x55.
            put(out, {static_cast<unsigned>(same), fourBits ? index << 4 | index : index});
            return same;
        }
        put(out, {0, static_cast<unsigned>(span)});
        size_t bytes = 0;
        for (int32_t i = 0; i < span; i += fourBits ? 2 : 1, ++bytes) {
            if (!fourBits) {
                out.push_back(static_cast<unsigned char>(at(x + i, row)));
            } else {
                // The left pixel is in the high half. An odd span leaves the last low half 0
                // instead of reading a pixel beyond the span, perhaps beyond the row.
                const unsigned low = i + 1 < span ? at(x + i + 1, row) : 0;
                out.push_back(static_cast<unsigned char>(at(x + i, row) << 4 | low));
            }
        }
        // An absolute run must fill whole 16-bit words. Five pixels at 4 bits take 3 bytes and one
        // of padding.
        if (bytes % 2 == 1) {
            out.push_back(0);
        }
        return span;
    }

    // The first pixel not of index 0 from (x, row) on in stream order; row is p.height when
    // there is none.
    std::pair<int32_t, int32_t> nextDrawn(int32_t x, int32_t row) const {
        // Only the first row is searched from x; later rows start at 0. An x equal to the width is
        // allowed and goes straight to the next row.
        for (; row < p.height; ++row, x = 0) {
            for (; x < p.width; ++x) {
                if (at(x, row) != 0) {
                    return {x, row};
                }
            }
        }
        return {0, p.height};
    }

private:
    const IndexedPicture& p;
    const bool fourBits;
};

} // namespace

Pixels IndexedPicture::colours() const {
    Pixels out{width, height, {}};
    for (unsigned char i : indices) {
        out.data.push_back(i < table.size() ? table[i] : Bgr{});
    }
    return out;
}

uint32_t field16(const Bytes& file, size_t at) {
    return file[at] | file[at + 1] << 8;
}

uint32_t field32(const Bytes& file, size_t at) {
    return field16(file, at) | field16(file, at + 2) << 16;
}

void setField16(Bytes& file, size_t at, uint32_t value) {
    file[at] = static_cast<unsigned char>(value);
    file[at + 1] = static_cast<unsigned char>(value >> 8);
}

void setField32(Bytes& file, size_t at, uint32_t value) {
    setField16(file, at, value & 0xffff);
    setField16(file, at + 2, value >> 16);
}

Bytes rleFile(int32_t width, int32_t height, uint32_t compression, const std::vector<Bgr>& table,
              const Bytes& stream) {
    // File header, info header and four bytes per colour: 16 colours put the pixels at 118.
    const uint32_t pixelsAt = 14 + 40 + static_cast<uint32_t>(table.size()) * 4;
    // Starting from zeros fills in the fields not set below and the fourth byte of each colour.
    Bytes file(pixelsAt, 0);
    file[0] = 'B';
    file[1] = 'M';
    setField32(file, 2, pixelsAt + static_cast<uint32_t>(stream.size()));
    setField32(file, 10, pixelsAt);
    setField32(file, 14, 40);
    setField32(file, 18, static_cast<uint32_t>(width));
    setField32(file, 22, static_cast<uint32_t>(height));
    setField16(file, 26, 1);
    setField16(file, 28, compression == kRle4 ? 4 : 8);
    setField32(file, 30, compression);
    setField32(file, 34, static_cast<uint32_t>(stream.size()));
    setField32(file, 46, static_cast<uint32_t>(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
        file[54 + i * 4] = table[i].b;
        file[54 + i * 4 + 1] = table[i].g;
        file[54 + i * 4 + 2] = table[i].r;
    }
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

Bytes encodeRle(const IndexedPicture& picture, uint32_t compression, bool skipZeros) {
    const Encoder encoder(picture, compression == kRle4);
    Bytes out;
    int32_t x = 0;
    int32_t row = 0;
    while (row < picture.height) {
        if (skipZeros) {
            const auto [nextX, nextRow] = encoder.nextDrawn(x, row);
            if (nextRow == picture.height) {
                break;
            }
            // The next drawn pixel is higher up but to the left, where no delta can go. Ending the
            // line brings the pen to column 0, and the search is repeated from there.
            if (nextRow > row && nextX < x) {
                put(out, {0, 0});
                x = 0;
                ++row;
                continue;
            }
            // A gap of one to three zeros within the row is written as pixels, since a delta
            // itself takes four bytes.
            if (nextRow > row || nextX - x >= 4) {
                putDelta(out, nextX - x, nextRow - row);
                x = nextX;
                row = nextRow;
            }
        }
        // Reached only without skipZeros; with it, a pen at the row's end has already been moved
        // on or the loop left.
        if (x == picture.width) {
            if (row + 1 < picture.height) {
                put(out, {0, 0});
            }
            x = 0;
            ++row;
            continue;
        }
        // putSegment uses at least one pixel and stays within the row, so x meets the width
        // exactly and the loop ends.
        x += encoder.putSegment(out, x, row);
    }
    put(out, {0, 1});
    return out;
}

IndexedPicture plainPalettePicture(const Bytes& file) {
    if (file.size() < 54 || field32(file, 14) != 40 || field32(file, 30) != 0) {
        throw std::invalid_argument("not a plain BMP with a 40-byte header");
    }
    const uint32_t pixelsAt = field32(file, 10);
    const int bitCount = static_cast<int>(field16(file, 28));
    if (bitCount != 1 && bitCount != 4 && bitCount != 8) {
        throw std::invalid_argument("not a 1-, 4- or 8-bit BMP");
    }
    IndexedPicture p;
    p.width = static_cast<int32_t>(field32(file, 18));
    const auto height = static_cast<int32_t>(field32(file, 22));
    p.height = height < 0 ? -height : height;
    for (size_t at = 54; at + 4 <= pixelsAt; at += 4) {
        p.table.push_back({file[at], file[at + 1], file[at + 2]});
    }
    // Rows are padded to four bytes: 10 pixels at 4 bits are 40 bits, which gives 8 bytes.
    const size_t stride = (static_cast<size_t>(p.width) * bitCount + 31) / 32 * 4;
    if (file.size() < pixelsAt + stride * p.height) {
        throw std::invalid_argument("BMP cut short");
    }
    for (int32_t y = 0; y < p.height; ++y) {
        // A positive height means the bottom row comes first in the file, a negative one the top
        // row.
        const size_t fileRow = height < 0 ? y : p.height - 1 - y;
        const unsigned char* in = file.data() + pixelsAt + fileRow * stride;
        for (int32_t x = 0; x < p.width; ++x) {
            // Pixels fill a byte from its high bits down. At 4 bits, pixel 2 starts at bit 8 and
            // is shifted down by 4, and pixel 3 at bit 12 by 0.
            const int bit = x * bitCount;
            p.indices.push_back(static_cast<unsigned char>(
                (in[bit / 8] >> (8 - bitCount - bit % 8)) & ((1 << bitCount) - 1)));
        }
    }
    return p;
}

// A file that can't be opened gives empty bytes, not an error, so callers have to check the size.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool convert(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ChildProcess::run(argv) == 0;
}

MagickRead magickRead(const std::string& path, int32_t width, int32_t height) {
    // One run for both: the report is written on the way to the pixels.
    const std::string report = path + ".txt";
    const std::string rgb = path + ".rgb";
    if (!convert(
            {path, "-format", "%C", "-write", "info:" + report, "-depth", "8", "rgb:" + rgb})) {
        return {};
    }
    const Bytes text = readFile(report);
    const Bytes bytes = readFile(rgb);
    // A decode of another size counts as a failure: 4 by 2 pixels must give exactly 24 bytes. The
    // check also keeps the steps of three below within the data.
    if (bytes.size() != static_cast<size_t>(width) * height * 3) {
        return {};
    }
    MagickRead out{std::string(text.begin(), text.end()), Pixels{width, height, {}}};
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The raw file holds red, green, blue, and Bgr wants blue first.
        out.pixels.data.push_back({bytes[i + 2], bytes[i + 1], bytes[i]});
    }
    return out;
}

} // namespace rletest
