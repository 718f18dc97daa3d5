// Reads a 4000 x 3000 BMP at 24 and at 8 bits a pixel with _Read_File (then GetDIBits into
// 24-bit rows, as a viewer does) and with stb_image straight from the file, taking turns, and
// prints the median times and their ratio, and the share of GetDIBits alone.
//
//   bench_read_bmp [rounds]     (default 9)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rastrel.h"
#include "wingdi.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Appends the low bytes of v, lowest first, which is the byte order BMP headers use. put(file, 40,
// 4) appends 40, 0, 0, 0.
void put(std::vector<unsigned char>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

std::string writeBmp(const std::filesystem::path& dir, int bitCount) {
    // BMP rows are padded to a multiple of four bytes. The widths here need no padding: 4000
    // pixels take 12000 bytes at 24 bits and 4000 bytes at 8 bits.
    const uint32_t stride = (kWidth * bitCount / 8 + 3) & ~3u;
    const uint32_t colours = bitCount == 8 ? 256 : 0;
    // The pixels start after the 14-byte file header, the 40-byte info header and the palette: at
    // 54 for 24 bits, and at 54 + 256 * 4 = 1078 for 8 bits.
    const uint32_t offset = 54 + colours * 4;
    std::vector<unsigned char> file;
    file.push_back('B');
    file.push_back('M');
    put(file, offset + stride * kHeight, 4);
    put(file, 0, 4);
    put(file, offset, 4);
    // The height is positive, so the rows in the file run from the bottom up.
    for (uint32_t v : {40u, static_cast<uint32_t>(kWidth), static_cast<uint32_t>(kHeight)}) {
        put(file, v, 4);
    }
    put(file, 1, 2);
    put(file, static_cast<uint32_t>(bitCount), 2);
    for (uint32_t v : {0u, stride * kHeight, 2835u, 2835u, colours, 0u}) {
        put(file, v, 4);
    }
    for (uint32_t i = 0; i < colours; ++i) {
        // Written low byte first, an entry becomes blue, green, red, zero. Entry 255 is blue 127,
        // green 0, red 255.
        put(file, (i << 16) | ((255 - i) << 8) | (i / 2), 4);
    }
    // The fixed seed makes the file the same on each run, so timings from different runs compare
    // like with like.
    uint32_t state = 7;
    for (int y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < stride; ++x) {
            state = state * 1664525u + 1013904223u;
            // A slow diagonal ramp plus noise of 0 to 3 from the top two bits of state. The cast
            // keeps the low byte, so the ramp starts again after 255.
            file.push_back(static_cast<unsigned char>((x + y) / 8 + (state >> 30)));
        }
    }
    const std::string path = (dir / ("bench" + std::to_string(bitCount) + ".bmp")).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
    return path;
}

// Uses the steady clock, so a change of the system time during work cannot distort the result.
double seconds(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Room for 12000 * 3000 = 36,000,000 bytes, allocated once before main so that no timed fetch pays
// for it.
std::vector<unsigned char> rows(static_cast<size_t>((kWidth * 3 + 3) & ~3) * kHeight);

// Ends the program when the read fails, so callers can use the handle unchecked. They own it and
// must pass it to DeleteObject.
HBITMAP readFile(const std::string& path) {
    HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    if (bitmap == nullptr) {
        std::fprintf(stderr, "_Read_File: %s\n", _RastrelGetLastError());
        std::exit(1);
    }
    return bitmap;
}

void fetchRows(HBITMAP bitmap) {
    BITMAPINFO info{};
    // The negative height asks for rows from the top down. At 24 bits no palette is returned, so
    // the single colour entry in BITMAPINFO is enough.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // GetDIBits returns the number of rows it copied, so a partial copy counts as a failure too.
    if (GetDIBits(nullptr, bitmap, 0, kHeight, rows.data(), &info, DIB_RGB_COLORS) != kHeight) {
        std::fprintf(stderr, "GetDIBits failed\n");
        std::exit(1);
    }
}

void readWithLibrary(const std::string& path) {
    HBITMAP bitmap = readFile(path);
    fetchRows(bitmap);
    DeleteObject(bitmap);
}

void readWithStb(const std::string& path) {
    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels whatever the file holds, so the 8-bit file has its
    // palette applied here as well.
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (pixels == nullptr) {
        std::fprintf(stderr, "stbi_load failed\n");
        std::exit(1);
    }
    stbi_image_free(pixels);
}

// Sorts its own copy, so the caller's order stays. v must not be empty. With an even count it
// takes the upper of the two middle values, for example the third smallest of four.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0, which is raised to 1, so median has at least one time to
    // work on.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const auto dir = std::filesystem::temp_directory_path() / "bench_read_bmp";
    std::filesystem::create_directories(dir);
    std::printf("%-28s %12s %12s %8s %12s\n", "4000 x 3000 BMP", "_Read_File", "stb_image", "ratio",
                "GetDIBits");
    for (int bitCount : {24, 8}) {
        const std::string path = writeBmp(dir, bitCount);
        readWithLibrary(path); // warm the page cache and the allocator
        readWithStb(path);
        std::vector<double> ours, theirs, fetch;
        for (int i = 0; i < rounds; ++i) {
            // The two readers alternate within each round, so a slow spell of the machine falls on
            // both and not on one alone.
            ours.push_back(seconds([&] { readWithLibrary(path); }));
            theirs.push_back(seconds([&] { readWithStb(path); }));
        }
        // The row fetch alone, from a bitmap already read.
        HBITMAP bitmap = readFile(path);
        for (int i = 0; i < rounds; ++i) {
            fetch.push_back(seconds([&] { fetchRows(bitmap); }));
        }
        DeleteObject(bitmap);
        const double a = median(ours), b = median(theirs), c = median(fetch);
        // Seconds become milliseconds. A ratio below 1 means that _Read_File with the row fetch
        // was the faster.
        std::printf("%-28s %10.1f ms %10.1f ms %7.2fx %9.1f ms\n",
                    (std::to_string(bitCount) + " bits, + GetDIBits").c_str(), a * 1e3, b * 1e3,
                    a / b, c * 1e3);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
