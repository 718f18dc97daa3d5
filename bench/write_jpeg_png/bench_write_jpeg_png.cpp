// Writes a 4000 x 3000 bitmap as JPEG (quality 75) and PNG with _Write_File and with the
// libraries called directly on the bitmap's own rows with the same settings (libjpeg-turbo
// taking blue-first scanlines one at a time; libpng with its BGR transform, eight rows per
// call), taking turns, and prints the best times and their ratios, and each contender's
// median and spread.
//
//   bench_write_jpeg_png [rounds] [jpeg|png]     (default 7 rounds, both formats)
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "rastrel.h"
#include "wingdi.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kQuality = 75;

using bench::die;

// The picture's size as 24-bit rows, top row first.
BITMAPINFO topDown24() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    // The negative height asks for top-down order, so the first row in memory is the top one. That
    // is the order both peer writers hand their rows over in.
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A 24-bit top-down section holding a photograph's worth of detail.
struct Picture {
    Picture() {
        BITMAPINFO info = topDown24();
        void* pixels = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        if (bitmap == nullptr) {
            die("cannot create", "the bitmap");
        }
        bits = static_cast<unsigned char*>(pixels);
        // Rows of a bitmap section are padded to a multiple of four bytes. At 4000 pixels, 12000
        // bytes is already one, so the rounding matters only if the width changes.
        stride = (static_cast<size_t>(kWidth) * 3 + 3) & ~size_t{3};
        // A fixed seed gives the same noise on each run, which keeps file sizes and times
        // comparable between runs.
        uint32_t state = 77;
        for (int y = 0; y < kHeight; ++y) {
            rows.push_back(bits + stride * y);
            for (int x = 0; x < kWidth; ++x) {
                // Unsigned arithmetic wraps at 32 bits by definition. The noise is taken from the
                // top byte because the low bits of such a generator repeat after short cycles.
                state = state * 1664525u + 1013904223u;
                const int noise = static_cast<int>((state >> 24) % 13) - 6;
                const double a = std::sin(x / 151.0 + y / 377.0);
                const double b = std::cos(y / 89.0 - x / 513.0);
                // A checkerboard of 250 x 190 tiles, worth 0 or 40. It is taken from blue and
                // added to red, so tile borders are sharp edges for the encoders.
                const int edge = ((x / 250 + y / 190) % 2) * 40;
                unsigned char* p = rows.back() + x * 3;
                // Bytes lie blue, green, red. Blue can fall below zero, which is why the sum is
                // clamped: with a * b at -1, a tile of 40 and noise of -6, 100 - 60 - 40 - 6 is -6
                // and becomes 0.
                p[0] = static_cast<unsigned char>(
                    std::clamp(int(100 + 60 * a * b) - edge + noise, 0, 255));
                p[1] = static_cast<unsigned char>(std::clamp(int(110 + 70 * b) + noise, 0, 255));
                p[2] = static_cast<unsigned char>(
                    std::clamp(int(120 + 80 * a) + edge + noise, 0, 255));
            }
        }
    }
    // The pixel memory belongs to the section and goes with it, so `bits` and the pointers in
    // `rows` must not be used after this.
    ~Picture() { DeleteObject(bitmap); }

    HBITMAP bitmap = nullptr;
    unsigned char* bits = nullptr;
    size_t stride = 0;
    std::vector<unsigned char*> rows;
};

void libjpegWrite(const std::vector<unsigned char*>& rows, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        die("cannot write", path);
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The standard error manager prints a message and ends the process on a fatal error, so the
    // library calls below need no checks of their own.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    // The defaults are derived from the input colour space, so that must be set first. They also
    // load quantization tables, so the quality has to come after them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The library advances `next_scanline` itself as it accepts rows, so it serves as both the
    // loop counter and the index into the row pointers.
    while (cinfo.next_scanline < cinfo.image_height) {
        jpeg_write_scanlines(&cinfo, const_cast<JSAMPARRAY>(rows.data()) + cinfo.next_scanline, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

void libpngWrite(const std::vector<unsigned char*>& rows, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        die("cannot write", path);
    }
    // With no error handlers passed, libpng reports a fatal error by its default route: a message,
    // then a jump to the point set by the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        die("libpng failed", path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The file still stores red first, as its header says; the swap happens on each row as it is
    // written.
    png_set_bgr(png);
    // 3000 rows make exactly 375 calls of eight. The minimum keeps the last call inside the array
    // should the height stop being a multiple of eight.
    for (int r = 0; r < kHeight; r += 8) {
        png_write_rows(png, const_cast<png_bytepp>(rows.data()) + r,
                       static_cast<png_uint_32>(std::min(8, kHeight - r)));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The rows fetched from the bitmap into a buffer of their own, as the entry point must
// fetch them (GetDIBits), before the library is called: what the fetch adds.
std::vector<unsigned char*> fetchedRows(const Picture& picture,
                                        std::unique_ptr<unsigned char[]>& buffer) {
    // Plain `new[]` leaves the 36,000,000 bytes unset, where make_unique would zero them first and
    // add that to the measured time. The caller owns the buffer and must keep it as long as the
    // returned row pointers.
    buffer.reset(new unsigned char[picture.stride * kHeight]);
    // The same top-down 24-bit layout as the section, so the picture's stride fits the fetched
    // rows too.
    BITMAPINFO info = topDown24();
    HDC screen = GetDC(nullptr);
    if (GetDIBits(screen, picture.bitmap, 0, kHeight, buffer.get(), &info, DIB_RGB_COLORS) == 0) {
        die("GetDIBits failed", "the bitmap");
    }
    ReleaseDC(nullptr, screen);
    std::vector<unsigned char*> rows;
    for (int y = 0; y < kHeight; ++y) {
        rows.push_back(buffer.get() + picture.stride * y);
    }
    return rows;
}

void ourWrite(const Picture& picture, const std::string& path) {
    // Anything but 1 counts as failure and ends the program, so a failed write never enters the
    // timings.
    if (_Write_File(path.c_str(), kQuality, picture.bitmap, nullptr) != 1) {
        std::fprintf(stderr, "_Write_File failed on %s: %s\n", path.c_str(),
                     _RastrelGetLastError());
        std::exit(1);
    }
}

} // namespace

// "median 38.2 ms (37.9-41.0)": the middle time and the range of all of them.
std::string spread(const std::vector<double>& times) {
    // The iterators are dereferenced below, so `times` must hold at least one value. Times are in
    // seconds and printed in milliseconds.
    const auto [least, most] = std::minmax_element(times.begin(), times.end());
    char text[96];
    std::snprintf(text, sizeof text, "median %7.1f ms (%.1f-%.1f)", bench::median(times) * 1e3,
                  *least * 1e3, *most * 1e3);
    return text;
}

int main(int argc, char** argv) {
    // Text that is no number reads as 0 and is raised to one round, so there is a time to take the
    // best of.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string only = argc > 2 ? argv[2] : "";
    const bench::ScratchDir dir("bench_write_jpeg_png-");
    // Built once, before any timing, and read by all the contenders.
    const Picture picture;
    std::printf("bitmap %d x %d; %d rounds, best time\n", kWidth, kHeight, rounds);

    bool met = true;
    for (const bool jpeg : {true, false}) {
        if (!only.empty() && only != (jpeg ? "jpeg" : "png")) {
            continue;
        }
        const std::string ours = dir.file(jpeg ? "ours.jpg" : "ours.png");
        const std::string theirs = dir.file(jpeg ? "theirs.jpg" : "theirs.png");
        // The order of the contenders fixes the indexes used below: 0 for _Write_File, 1 for the
        // library on the bitmap's own rows, 2 for the library on fetched rows. The last two write
        // the same file.
        const auto times = bench::inTurns(
            rounds,
            {[&] { ourWrite(picture, ours); },
             [&] { jpeg ? libjpegWrite(picture.rows, theirs) : libpngWrite(picture.rows, theirs); },
             [&] {
                 // Allocated inside the timed call, so its cost counts as part of the fetch. It is
                 // declared before the rows because they point into it.
                 std::unique_ptr<unsigned char[]> buffer;
                 const std::vector<unsigned char*> rows = fetchedRows(picture, buffer);
                 jpeg ? libjpegWrite(rows, theirs) : libpngWrite(rows, theirs);
             }});
        const double best = bench::best(times[0]);
        const double peer = bench::best(times[1]);
        const double fetched = bench::best(times[2]);
        // Equal sizes are a cheap sign that both sides used the same settings; the contents are
        // not compared.
        const bool same = std::filesystem::file_size(ours) == std::filesystem::file_size(theirs);
        std::printf("%s %5.1f MB  _Write_File %7.1f ms   %s %7.1f ms   ratio %.3f "
                    "(target <= 1.05)%s\n",
                    jpeg ? "jpeg q75" : "png     ", std::filesystem::file_size(ours) / 1e6,
                    best * 1e3, jpeg ? "libjpeg-turbo" : "libpng       ", peer * 1e3, best / peer,
                    same ? "" : "  FILES DIFFER IN SIZE");
        std::printf("         the same peer after fetching the rows with GetDIBits %7.1f ms; "
                    "_Write_File against that %.3f\n",
                    fetched * 1e3, best / fetched);
        std::printf("         _Write_File %s; peer %s; medians' ratio %.3f\n",
                    spread(times[0]).c_str(), spread(times[1]).c_str(),
                    bench::median(times[0]) / bench::median(times[1]));
        // One miss in either format is enough to clear the flag for good. 40 ms against 38.5 gives
        // 1.039 and passes; 42 against 39 gives 1.077 and does not.
        met &= best / peer <= 1.05 && same;
    }
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return 0;
}
