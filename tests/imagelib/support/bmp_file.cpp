/*
 * Builds uncompressed BMP files in memory from top-down pictures, makes repeatable test pictures
 * and writes files into a temporary directory. The BMP bytes are appended strictly in file order:
 * file header, info header, colour table, rows. The sizes and the pixel offset are therefore
 * worked out before the first byte is written. The directory lives as long as its TempDir object,
 * so paths returned by write are good only until then.
 */
#include "bmp_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace imagetest {

namespace {

// Low byte first, as BMP stores its numbers; put32 builds on this by writing the low half first.
void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

} // namespace

Bytes bmpFile(const Pixels& picture, int bitCount, bool topDown) {
    // Up to 8 bits, the table holds the picture's distinct colours in order of first appearance;
    // above that it stays empty.
    std::vector<Bgr> palette;
    if (bitCount <= 8) {
        for (const Bgr& c : picture.data) {
            if (std::find(palette.begin(), palette.end(), c) == palette.end()) {
                palette.push_back(c);
            }
        }
        if (palette.size() > (1u << bitCount)) {
            throw std::invalid_argument("too many colours for this bit count");
        }
        // Padded with default entries to the full size, so a 4-bit file has 16 entries even for a
        // two-colour picture.
        palette.resize(1u << bitCount);
    }
    // Bits rounded up to whole 32-bit words: width 5 at 24 bits is 120 bits, (120 + 31) / 32 = 4
    // words, 16 bytes.
    const uint32_t stride = (static_cast<uint32_t>(picture.width) * bitCount + 31) / 32 * 4;
    const uint32_t tableBytes = static_cast<uint32_t>(palette.size()) * 4;
    const uint32_t offset = 14 + 40 + tableBytes;
    const uint32_t imageBytes = stride * static_cast<uint32_t>(picture.height);

    Bytes out;
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + imageBytes);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<uint32_t>(picture.width));
    // A negative height marks top-down rows; the cast keeps its two's complement bits.
    put32(out, static_cast<uint32_t>(topDown ? -picture.height : picture.height));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(bitCount));
    put32(out, 0); // BI_RGB
    put32(out, imageBytes);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, bitCount <= 8 ? static_cast<uint32_t>(palette.size()) : 0);
    put32(out, 0);
    for (const Bgr& c : palette) {
        out.insert(out.end(), {c.b, c.g, c.r, 0});
    }
    for (int32_t i = 0; i < picture.height; ++i) {
        // Picture row 0 is the top, so a bottom-up file starts with row height - 1.
        const int32_t y = topDown ? i : picture.height - 1 - i;
        Bytes row(stride, 0);
        for (int32_t x = 0; x < picture.width; ++x) {
            const Bgr c = picture.at(x, y);
            if (bitCount <= 8) {
                const auto index = static_cast<unsigned>(
                    std::find(palette.begin(), palette.end(), c) - palette.begin());
                const int bit = x * bitCount;
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0, sharing one byte.
                const int shift = 8 - bitCount - bit % 8;
                row[bit / 8] |= static_cast<unsigned char>(index << shift);
            } else if (bitCount == 16) {
                // Five bits a channel with red on top; the low three bits of each are dropped.
                const unsigned v = ((c.r >> 3u) << 10u) | ((c.g >> 3u) << 5u) | (c.b >> 3u);
                row[x * 2] = static_cast<unsigned char>(v);
                row[x * 2 + 1] = static_cast<unsigned char>(v >> 8);
            } else {
                const int n = bitCount / 8;
                row[x * n] = c.b;
                row[x * n + 1] = c.g;
                row[x * n + 2] = c.r;
                if (n == 4) {
                    row[x * n + 3] = 255;
                }
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Pixels testPattern(int32_t width, int32_t height, Colours colours) {
    // A 5-bit channel value as a 16-bit file widens it back to 8 bits.
    const auto fiveBit = [](unsigned k) {
        // The top bits are repeated at the bottom, so 31 gives 255 and 16 gives 132. Shifting
        // right by 3 returns k, so these colours survive a 16-bit file.
        return static_cast<unsigned char>(((k & 31u) << 3) | ((k & 31u) >> 2));
    };
    Pixels p;
    p.width = width;
    p.height = height;
    p.data.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            Bgr c;
            switch (colours) {
            case Colours::Many:
                c.b = static_cast<unsigned char>(x * 40 + 10);
                c.g = static_cast<unsigned char>(y * 30 + 20);
                c.r = static_cast<unsigned char>((x + y) * 17 + 5);
                break;
            case Colours::Sixteen: {
                const auto k = static_cast<unsigned>(x + 5 * y) % 16;
                // Green differs for each k, so the sixteen values of k give sixteen distinct
                // colours; the other channels may wrap past 31.
                c = Bgr{fiveBit(k * 2), fiveBit(31 - k), fiveBit(k * 7)};
                break;
            }
            case Colours::Two: {
                const unsigned char level = (x * 3 + y * 5) % 7 < 3 ? 255 : 0;
                c = Bgr{level, level, level};
                break;
            }
            }
            p.data[static_cast<size_t>(y) * width + x] = c;
        }
    }
    return p;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/imagetest-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern holds the real path only after this call.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    dir = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    // Empty input skips fwrite, since an empty vector's data may be null, and still leaves an
    // empty file.
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closed before the length check, so a short write does not leak the handle when it throws.
    std::fclose(f);
    if (written != bytes.size()) {
        throw std::runtime_error("short write to " + path);
    }
    return path;
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
    return write(name, Bytes(text.begin(), text.end()));
}

} // namespace imagetest
