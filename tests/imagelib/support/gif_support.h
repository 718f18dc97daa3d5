// GIF test helpers: a controllable writer for code streams and files, giflib as the
// independent decoder, and drivers that run our reader through the reader protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wingdi.h"

namespace giftest {

using Bytes = std::vector<unsigned char>;

struct Rgb {
    unsigned char r, g, b;
};

// A decoded picture: rows of width * 3 bytes (blue, green, red), no padding; or the error.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    Bytes bgr;
    std::string error; // empty on success
    bool paddingTouched = false;
};

// Packs codes of given widths least significant bit first, as GIF code streams are.
class CodeWriter {
public:
    void put(unsigned code, int width);
    Bytes finish(); // the last partial byte is padded with zeros

private:
    Bytes bytes_;
    uint32_t pending_ = 0;
    int pendingBits_ = 0;
};

enum class ClearPolicy {
    kWhenFull, // a clear code as soon as the 4096-entry table is full
    kNever,    // the table stays full and 12-bit codes keep coming
    kEvery,    // a clear code after every `clearEvery` codes
};

struct LzwOptions {
    ClearPolicy policy = ClearPolicy::kWhenFull;
    int clearEvery = 0;
    bool leadingClear = true;
    bool endCode = true;
};

// LZW-compresses indices (each below 1 << codeSize) into a GIF code stream.
Bytes encodeLzw(const Bytes& indices, int codeSize, const LzwOptions& options = {});

// Splits data into sub-blocks of at most blockSize bytes and adds the empty terminator.
Bytes packSubBlocks(const Bytes& data, int blockSize = 255, bool terminator = true);

struct ImageSpec {
    int left = 0, top = 0;
    int width = 0, height = 0;
    bool interlaced = false;
    std::vector<Rgb> localTable; // size a power of two from 2 to 256, or empty
    int codeSize = 8;
    Bytes indices; // display order, width * height
    LzwOptions lzw;
    int blockSize = 255;
    std::vector<Bytes> extensionsBefore; // whole blocks, introducer included
};

struct FileSpec {
    std::string version = "89a";
    int screenWidth = 0, screenHeight = 0; // 0: the first image's size
    std::vector<Rgb> globalTable;
    std::vector<ImageSpec> images;
    bool trailer = true;
};

Bytes buildGif(const FileSpec& shape);
// A colour-table field for a table of count entries (a power of two, 2 to 256).
int tableBits(size_t count);
// count distinct, deterministic colours.
std::vector<Rgb> makeTable(size_t count, unsigned seed);
// Pseudo-random indices below colours, with runs so that LZW strings grow long.
Bytes makeIndices(size_t count, unsigned colours, unsigned seed, int maxRun = 8);

// Where the first image of a GIF lies, found by walking the blocks that come before it.
struct FirstImage {
    size_t separator = 0;    // its 0x2C
    unsigned char flags = 0; // its descriptor's packed field
    size_t codeSizeAt = 0;   // its LZW minimum code size byte, which may lie past the end
    size_t terminator = 0;   // the empty sub-block closing its data, or the file's size if none
};
// Empty when the file ends before the first image's descriptor is whole.
std::optional<FirstImage> findFirstImage(const Bytes& file);

// Our reader, driven as the read entry point drives it, over a file on disk.
Picture readWithReader(const std::string& path, HWND progressWindow = nullptr);
// giflib's decode of the first image, looked up in the palette our reader builds: black,
// then the global table, then the local table over the entries it covers.
Picture decodeWithGiflib(const std::string& path);
// Pixel indices of the first image as giflib decodes them, display order.
Bytes giflibIndices(const std::string& path);

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFileBytes(const std::string& path);
// A fresh directory under the system temporary directory, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};
// Runs a shell command; true when it exits with 0.
bool run(const std::string& command);

// The first position where two pictures differ, as text, or empty when they are equal.
std::string firstDifference(const Picture& actual, const Picture& expected);

} // namespace giftest
