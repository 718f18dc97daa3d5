// Reads 4000 x 3000 JPEG and PNG files with _Read_File and with the libraries called directly
// (libjpeg-turbo decoding straight to blue-first rows; libpng with the same transforms, eight
// rows per call), taking turns, and prints the best times and their ratios. Then, each in a
// fresh process, the peak memory of a read against the size of its bitmap.
//
//   bench_read_jpeg_png [rounds]          run everything (default 7 rounds)
//   bench_read_jpeg_png --peak FILE       (internal) read FILE once and report memory
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "rastrel.h"
#include "wingdi.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Bytes in a row, rounded up to a multiple of four: 12000 for three bytes a pixel and 4000 for
// one.
size_t strideOf(int bytesPerPixel) {
    return (static_cast<size_t>(kWidth) * bytesPerPixel + 3) & ~size_t{3};
}

using bench::die;

// A photograph's worth of detail: smooth colour fields, edges and fine noise, red first.
std::vector<unsigned char> makePicture() {
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    // The fixed seed gives the same picture on each run, so file sizes and times can be compared
    // between runs.
    uint32_t state = 2024;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top byte of state modulo 13, less 6, gives noise from -6 to 6.
            const int noise = static_cast<int>((state >> 24) % 13) - 6;
            const double a = std::sin(x / 151.0 + y / 377.0), b = std::cos(y / 89.0 - x / 513.0);
            // A chequerboard of blocks 250 wide and 190 high, alternating 0 and 40. It is added to
            // red and taken from blue, so block borders change the hue as well as the brightness.
            const int edge = ((x / 250 + y / 190) % 2) * 40;
            unsigned char* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(int(120 + 80 * a) + edge + noise, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(int(110 + 70 * b) + noise, 0, 255));
            // Blue is the channel that needs the clamp: at its lowest it is 100 - 60 - 40 - 6 =
            // -6, which would wrap to 250 in a byte.
            p[2] = static_cast<unsigned char>(
                std::clamp(int(100 + 60 * a * b) - edge + noise, 0, 255));
        }
    }
    return rgb;
}

void writeJpeg(const std::string& path, const std::vector<unsigned char>& rgb, bool progressive) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        die("cannot write", path);
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so they come after it is set. They would also
    // overwrite the quality and the progressive script, so those follow.
    jpeg_set_defaults(&cinfo);
    // TRUE holds the quantisation values to the range a baseline file allows.
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    // The library advances next_scanline as it takes rows, so the loop needs no counter of its
    // own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&rgb[cinfo.next_scanline * kWidth * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Finishing writes out what is still buffered, so the file may be closed only afterwards.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

// Writes 8-bit rows without interlacing. With alpha, each row is first rebuilt at four bytes a
// pixel; otherwise the picture's rows go to libpng as they are.
void writePng(const std::string& path, const std::vector<unsigned char>& rgb, bool alpha) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        die("cannot write", path);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(static_cast<size_t>(kWidth) * 4);
    for (int y = 0; y < kHeight; ++y) {
        const unsigned char* in = &rgb[static_cast<size_t>(y) * kWidth * 3];
        if (alpha) {
            for (int x = 0; x < kWidth; ++x) {
                std::memcpy(&row[x * 4], in + x * 3, 3);
                // Alpha is a diagonal ramp from 0 to 255 that repeats: x = 200, y = 100 gives 300
                // & 255 = 44. Reading the file therefore has real blending to do.
                row[x * 4 + 3] = static_cast<unsigned char>((x + y) & 255);
            }
            png_write_row(png, row.data());
        } else {
            png_write_row(png, in);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Rows as the caller of a decoder would hold them: one block, padded rows, a pointer table.
struct Rows {
    // The picture size is fixed at kWidth by kHeight, so a reader using Rows must be given a file
    // of exactly that size.
    explicit Rows(int bytesPerPixel)
        : stride(strideOf(bytesPerPixel)),
          block(static_cast<unsigned char*>(std::calloc(stride * kHeight, 1))), table(kHeight) {
        for (int y = 0; y < kHeight; ++y) {
            // Row 2 of a three-byte picture starts at block + 24000. The pointers lead into block
            // and own nothing.
            table[y] = block + stride * y;
        }
    }
    ~Rows() { std::free(block); }
    // Must stay declared before block: members are initialised in the order of declaration, and
    // block's size is computed from stride.
    size_t stride;
    unsigned char* block;
    std::vector<unsigned char*> table;
};

struct JpegFailure {
    // Must stay the first member. libjpeg knows only the address of pub, and the error handler
    // casts that address back to the whole JpegFailure.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg-turbo decoding straight into blue-first rows, as many scanlines per call as it
// recommends.
unsigned long libjpegRead(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        die("cannot open", path);
    }
    jpeg_decompress_struct cinfo{};
    JpegFailure failure{};
    cinfo.err = jpeg_std_error(&failure.pub);
    // libjpeg requires that error_exit does not return, so it jumps back to the setjmp below.
    failure.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1);
    };
    jpeg_create_decompress(&cinfo);
    // Gives 0 when first passed and 1 when the handler jumps here, so this branch is the path for
    // a file libjpeg cannot decode.
    if (setjmp(failure.jump) != 0) {
        die("libjpeg failed", path);
    }
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header picks a default output colour space and starting the decompression fixes
    // it, so the choice has to be made between the two. The blue-first order is a libjpeg-turbo
    // extension and saves a separate swapping pass.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    Rows rows(3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // A call may deliver fewer rows than asked for. output_scanline counts the rows really
        // delivered, so the next call continues at the right table entry.
        jpeg_read_scanlines(&cinfo, rows.table.data() + cinfo.output_scanline,
                            static_cast<JDIMENSION>(cinfo.rec_outbuf_height));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    // Byte 7 of row 1500, the green of the third pixel. It is copied into the return value before
    // rows frees the block.
    return rows.block[rows.stride * (kHeight / 2) + 7];
}

// libpng with the transforms of the library's reader, eight rows per call.
unsigned long libpngRead(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        die("cannot open", path);
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng was given no error handlers, so it reports an error by jumping back here.
    if (setjmp(png_jmpbuf(png)) != 0) {
        die("libpng failed", path);
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // This is the type stored in the file, before the transforms below alter the rows.
    const int colourType = png_get_color_type(png, info);
    // This and the packing call change nothing for the 8-bit files written here. They cut 16-bit
    // samples to 8 and spread samples of less than 8 bits to a byte each.
    png_set_strip_16(png);
    png_set_packing(png);
    png_color_16 black{};
    // Blends transparent pixels onto black and drops the alpha channel. Without it the RGBA file
    // would yield 16000 bytes a row and overrun the 12000 that Rows provides.
    png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    // The screen gamma comes first, then the file's. Their product, 1.02, is close to 1, so the
    // samples need little or no correction.
    png_set_gamma(png, 2.0, 0.51);
    png_set_bgr(png);
    // Gives 1 for a file without interlacing and 7 for an interlaced one. It must be called before
    // the info is updated.
    const int passes = png_set_interlace_handling(png);
    // Puts the transforms requested above into effect, so it stands after the last of them and
    // before the first row is read.
    png_read_update_info(png, info);
    // Colour files need three bytes a pixel once alpha is gone, grey ones a single byte.
    Rows rows((colourType & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1);
    for (int pass = 0; pass < passes; ++pass) {
        for (int r = 0; r < kHeight; r += 8) {
            // The minimum guards a last group of fewer than eight rows. As 3000 is 375 * 8, each
            // call here takes the full eight.
            png_read_rows(png, rows.table.data() + r, nullptr,
                          static_cast<png_uint_32>(std::min(8, kHeight - r)));
        }
    }
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return rows.block[rows.stride * (kHeight / 2) + 7];
}

unsigned long ourRead(const std::string& path) {
    HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    if (bitmap == nullptr) {
        std::fprintf(stderr, "_Read_File failed on %s: %s\n", path.c_str(), _RastrelGetLastError());
        std::exit(1);
    }
    DIBSECTION section{};
    GetObjectA(bitmap, sizeof section, &section);
    // Uses the row length that the bitmap itself reports, so the offset holds whatever pixel
    // format _Read_File chose. The byte is read before DeleteObject releases the pixels.
    const unsigned long check = static_cast<unsigned char*>(
        section.dsBm.bmBits)[static_cast<size_t>(section.dsBm.bmWidthBytes) * (kHeight / 2) + 7];
    DeleteObject(bitmap);
    return check;
}

} // namespace

int main(int argc, char** argv) {
    // A child started for a memory figure leaves here, before any picture is made, so its peak
    // holds nothing but the one read.
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
        return bench::reportPeakGrowth([&] { return ourRead(argv[2]); });
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // The library's reader asks for the screen gamma of an unset SCREEN_GAMMA, as the peer does.
    unsetenv("SCREEN_GAMMA");

    const bench::ScratchDir dir("bench_read_jpeg_png-");
    struct Case {
        const char* name;
        std::string path;
        bool jpeg;
        bool counts; // has a target
    };
    // The order matters: the writes and the memory loop below pick cases by index.
    std::vector<Case> cases = {
        {"jpeg baseline", dir.file("baseline.jpg"), true, true},
        {"jpeg progressive", dir.file("progressive.jpg"), true, false},
        {"png rgb", dir.file("rgb.png"), false, true},
        {"png rgba", dir.file("rgba.png"), false, false},
    };
    {
        // The block releases the 36,000,000-byte picture before the timed reads begin.
        const std::vector<unsigned char> picture = makePicture();
        writeJpeg(cases[0].path, picture, false);
        writeJpeg(cases[1].path, picture, true);
        writePng(cases[2].path, picture, false);
        writePng(cases[3].path, picture, true);
    }
    std::printf("pictures %d x %d; %d rounds, best time\n", kWidth, kHeight, rounds);

    unsigned long sink = 0;
    bool met = true;
    for (const Case& c : cases) {
        const auto times = bench::inTurns(
            rounds, {[&] { sink += ourRead(c.path); },
                     [&] { sink += c.jpeg ? libjpegRead(c.path) : libpngRead(c.path); }});
        const double a = bench::best(times[0]);
        const double b = bench::best(times[1]);
        std::printf("%-17s %5.1f MB  _Read_File %7.1f ms   %s %7.1f ms   ratio %.3f%s\n", c.name,
                    std::filesystem::file_size(c.path) / 1e6, a * 1e3,
                    c.jpeg ? "libjpeg-turbo" : "libpng       ", b * 1e3, a / b,
                    c.counts ? " (target <= 1.05)" : "");
        if (c.counts) {
            // Only cases with a target can fail the run: 84 ms against 80 ms is 1.05 and just
            // passes.
            met &= a / b <= 1.05;
        }
    }

    // About 34.3 MB, which puts the memory limit below at about 41.8 MB.
    const double dibMb = strideOf(3) * kHeight / 1048576.0;
    // A progressive file needs libjpeg's whole-picture coefficient store besides the bitmap,
    // so it is shown without a target.
    for (const Case& c : {cases[0], cases[2], cases[1]}) {
        // The same program is started again for each file, so one read's peak cannot hide in
        // another's.
        const long kb = bench::peakInChild(argv[0], "--peak", c.path);
        std::printf("peak memory of a %s read: %.1f MB for a bitmap of %.1f MB; "
                    "%.1f MB over it%s\n",
                    c.name, kb / 1024.0, dibMb, kb / 1024.0 - dibMb,
                    c.counts ? " (target <= 1.1 x bitmap + 4 MB)" : "");
        if (c.counts) {
            // A child that failed to report has measured nothing, which meets no target.
            met &= kb >= 0 && kb / 1024.0 <= dibMb * 1.1 + 4;
        }
    }

    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    // Using sink here keeps the reads from being optimised away. Missed targets show in the
    // printed line and not in the status.
    return sink == 12345 ? 2 : 0;
}
