/*
 * Builds each picture as a byte string, appending fields in file order through helpers that keep
 * the low eight bits of each value. GIF sizes go in low byte first, JPEG and PNG sizes high byte
 * first. The GIF runs to its trailer, while the other two stop after the header carrying the size.
 */
#include "picture_bytes.h"

#include <cstdint>
#include <initializer_list>

namespace {
void bytes(std::string& s, std::initializer_list<int> values) {
    for (int v : values)
        s += static_cast<char>(v & 0xFF);
}
// 300 goes in as 0x2C, 0x01; bits above the sixteenth are lost.
void le16(std::string& s, int v) { bytes(s, {v, v >> 8}); }
void be16(std::string& s, int v) { bytes(s, {v >> 8, v}); }
} // namespace

std::string gifOfSize(int width, int height, int shade) {
    std::string s = "GIF89a";
    le16(s, width);
    le16(s, height);
    bytes(s, {0x80, 0, 0});               // a global table of two colours
    bytes(s, {shade, shade, shade, 255, 255, 255});
    bytes(s, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}); // one 1 x 1 image at the corner
    bytes(s, {2, 2, 0x44, 0x01, 0});         // its LZW data: clear, index 0, end
    bytes(s, {0x3B});
    return s;
}

std::string jpegHeaderOfSize(int width, int height, std::size_t commentBytes) {
    std::string s;
    bytes(s, {0xFF, 0xD8});
    bytes(s, {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    while (commentBytes > 0) {
        // The 16-bit length counts its own two bytes, so a full segment says 60002; 70000 splits
        // into 60000 and 10000.
        const std::size_t n = commentBytes < 60000 ? commentBytes : 60000;
        bytes(s, {0xFF, 0xFE});
        be16(s, static_cast<int>(n + 2));
        s.append(n, 'c');
        commentBytes -= n;
    }
    bytes(s, {0xFF, 0xDB, 0, 67, 0});
    s.append(64, '\x01');
    bytes(s, {0xFF, 0xC0, 0, 11, 8});
    be16(s, height);
    be16(s, width);
    bytes(s, {1, 1, 0x11, 0});
    return s;
}

std::string pngHeaderOfSize(int width, int height) {
    std::string s;
    bytes(s, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    bytes(s, {0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    be16(s, width >> 16);
    be16(s, width);
    be16(s, height >> 16);
    be16(s, height);
    bytes(s, {8, 2, 0, 0, 0});
    bytes(s, {0, 0, 0, 0}); // the CRC, which no header reader needs
    return s;
}
