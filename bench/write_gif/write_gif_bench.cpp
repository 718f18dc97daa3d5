// Writes a 4000 x 3000 photograph-like picture from a BMP file as GIF (LoadImageA, palette
// reduction, LZW, the file) and runs the tools people would use instead on the same file:
// ImageMagick's convert, and djpeg's two-pass quantizer with Floyd-Steinberg dithering, the
// same family of method as ours. Prints wall times (medians, ours with their spread), ratios
// and the PSNR of each GIF against the source pixels.
//
//   bench_write_gif [--width W] [--height H] [--runs N] [--keep DIR]
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "rastrel.h"
#include "wingdi.h"

namespace fs = std::filesystem;

namespace {

// Pixels without row padding, so that pixel i starts at byte i * 3, in the order blue, green, red.
struct Rows {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bgr; // width * 3 per row, top-down
};

using bench::medianSeconds;
using bench::runOrDie;

// Asks GetDIBits twice, first for the size and then for the pixels, and copies the rows together
// without their padding. The bitmap stays the caller's.
Rows rowsOfBitmap(HBITMAP bitmap) {
    Rows out;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    HDC dc = GetDC(nullptr);
    // With no buffer and a bit count of 0, this call fills in the header alone.
    GetDIBits(dc, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS);
    out.width = info.bmiHeader.biWidth;
    out.height = std::abs(info.bmiHeader.biHeight);
    // A negative height asks for the top row first, the order in which the GIF's pixels are
    // compared later.
    info.bmiHeader.biHeight = -out.height;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels, (15
    // + 3) & ~3 = 16.
    const size_t stride = (static_cast<size_t>(out.width) * 3 + 3) & ~size_t{3};
    std::vector<unsigned char> padded(stride * out.height);
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(out.height), padded.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    out.bgr.resize(static_cast<size_t>(out.width) * 3 * out.height);
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(out.bgr.data() + static_cast<size_t>(y) * out.width * 3,
                    padded.data() + y * stride, static_cast<size_t>(out.width) * 3);
    }
    return out;
}

// Ends the benchmark if the file cannot be loaded. The rows are a copy, so the bitmap is deleted
// before they are returned.
Rows loadBmp(const std::string& path) {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (bitmap == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        std::exit(1);
    }
    Rows rows = rowsOfBitmap(bitmap);
    DeleteObject(bitmap);
    return rows;
}

// PSNR over all three channels of the first image of a GIF against the source.
double psnrOfGif(const std::string& path, const Rows& source) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        std::fprintf(stderr, "giflib cannot read %s\n", path.c_str());
        std::exit(1);
    }
    const SavedImage& image = gif->SavedImages[0];
    // An image's own colour table takes precedence over the one the whole GIF shares.
    const ColorMapObject* map =
        image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    // The loop below walks both pictures with one index, so unequal sizes would read past the end
    // of one of them.
    if (image.ImageDesc.Width != source.width || image.ImageDesc.Height != source.height ||
        map == nullptr) {
        std::fprintf(stderr, "%s does not match the source\n", path.c_str());
        std::exit(1);
    }
    double squared = 0;
    const size_t n = static_cast<size_t>(source.width) * source.height;
    for (size_t i = 0; i < n; ++i) {
        const int index = image.RasterBits[i];
        // An index beyond the colour table counts as black, which keeps the lookup inside the
        // table.
        const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
        const unsigned char* px = source.bgr.data() + i * 3;
        const double db = px[0] - c.Blue, dg = px[1] - c.Green, dr = px[2] - c.Red;
        squared += db * db + dg * dg + dr * dr;
    }
    DGifCloseFile(gif, &error);
    // The mean is over 3 * n samples. If every channel were off by 5, it would be 25, and 10 *
    // log10(65025 / 25) gives about 34.15 dB. Identical pictures give a mean of 0 and so an
    // infinite result.
    const double mse = squared / (3.0 * static_cast<double>(n));
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

int main(int argc, char** argv) {
    int width = 4000;
    int height = 3000;
    int runs = 5;
    std::string keep;
    // Arguments are read in pairs of name and value. An unknown name is skipped with its value,
    // and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--width") {
            width = std::atoi(argv[i + 1]);
        } else if (option == "--height") {
            height = std::atoi(argv[i + 1]);
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--keep") {
            keep = argv[i + 1];
        }
    }
    // A folder to keep is the caller's; otherwise one of our own, gone when we are.
    std::optional<bench::ScratchDir> scratch;
    // The optional stays empty when the caller names a folder, so nothing removes that folder at
    // the end; otherwise it holds the scratch folder until main returns.
    if (keep.empty()) {
        scratch.emplace("bench_write_gif.");
    } else {
        fs::create_directories(keep);
    }
    const fs::path dir = scratch ? scratch->path() : fs::path(keep);
    const std::string jpg = (dir / "source.jpg").string();
    const std::string bmp = (dir / "source.bmp").string();
    const std::string ours = (dir / "ours.gif").string();
    const std::string magick = (dir / "imagemagick.gif").string();
    const std::string libjpeg = (dir / "djpeg.gif").string();

    // A deterministic photograph-like scene: fractal plasma, softened, kept as a JPEG so that
    // djpeg can quantize the very pixels the BMP holds.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::printf("source: %s plasma (seed 42) in %s\n", size.c_str(), dir.c_str());
    runOrDie("convert -seed 42 -size " + size + " plasma:fractal -blur 0x2 -quality 95 '" + jpg +
             "'");
    // The BMP must come from djpeg too: the JPEG is decoded by the same program that later
    // quantizes it, so both routes to a GIF start from equal pixels.
    runOrDie("djpeg -bmp '" + jpg + "' > '" + bmp + "'");
    const Rows source = loadBmp(bmp);

    // Loading is timed by itself so that it can be taken off the full time below, leaving the cost
    // of making the GIF.
    const std::vector<double> loadTimes = bench::timesOf(runs, [&] {
        HANDLE b = LoadImageA(nullptr, bmp.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
        DeleteObject(b);
    });
    // One round covers loading, writing and freeing. Each round writes to the same name, so the
    // file measured for quality later is the one from the last round.
    const std::vector<double> oursTimes = bench::timesOf(runs, [&] {
        HBITMAP b = static_cast<HBITMAP>(
            LoadImageA(nullptr, bmp.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        // Any result but 1 ends the benchmark, so a failed write never enters the times.
        if (_Write_File(ours.c_str(), 75, b, nullptr) != 1) {
            std::fprintf(stderr, "_Write_File: %s\n", _RastrelGetLastError());
            std::exit(1);
        }
        DeleteObject(b);
    });
    const double load = bench::median(loadTimes);
    const double oursTime = bench::median(oursTimes);
    // The tools get at most three rounds: 5 runs give them 3, while 2 runs give them 2.
    const int toolRuns = std::max(1, std::min(runs, 3));
    const double magickTime =
        medianSeconds(toolRuns, [&] { runOrDie("convert '" + bmp + "' '" + magick + "'"); });
    const double djpegTime = medianSeconds(toolRuns, [&] {
        runOrDie("djpeg -colors 256 -dither fs -gif '" + jpg + "' > '" + libjpeg + "'");
    });
    // The same decoding with its output thrown away. Subtracted from the time of the GIF run, it
    // leaves djpeg's share for quantizing and writing.
    const double djpegDecode =
        medianSeconds(toolRuns, [&] { runOrDie("djpeg -bmp '" + jpg + "' > /dev/null"); });

    // Quality is measured after the timed rounds, so reading the GIFs back adds nothing to the
    // times. All three are compared with the same source rows.
    const double oursPsnr = psnrOfGif(ours, source);
    const double magickPsnr = psnrOfGif(magick, source);
    const double djpegPsnr = psnrOfGif(libjpeg, source);

    std::printf("\n%-44s %10s %10s\n", "", "wall (s)", "PSNR (dB)");
    std::printf("%-44s %10.3f %10.2f   (%.3f-%.3f over %d runs)\n",
                "ours: LoadImageA + _Write_File", oursTime, oursPsnr,
                *std::min_element(oursTimes.begin(), oursTimes.end()),
                *std::max_element(oursTimes.begin(), oursTimes.end()), runs);
    std::printf("%-44s %10.3f              (%.3f-%.3f)\n", "  of which LoadImageA", load,
                *std::min_element(loadTimes.begin(), loadTimes.end()),
                *std::max_element(loadTimes.begin(), loadTimes.end()));
    // A difference of two medians from separate series, not the median of a time measured by
    // itself.
    std::printf("%-44s %10.3f\n", "  quantize + LZW + file", oursTime - load);
    std::printf("%-44s %10.3f %10.2f\n", "ImageMagick: convert in.bmp out.gif", magickTime,
                magickPsnr);
    std::printf("%-44s %10.3f %10.2f\n", "djpeg -colors 256 -dither fs -gif", djpegTime, djpegPsnr);
    std::printf("%-44s %10.3f\n", "  of which decoding (djpeg -bmp)", djpegDecode);
    std::printf("%-44s %10.3f\n", "  quantize + write", djpegTime - djpegDecode);
    // Below 1 means ours is faster; 0.2 is a fifth of ImageMagick's time. Both sides include
    // reading the BMP and writing the GIF.
    std::printf("\nours / ImageMagick wall time:           %.3f (target at most 0.2)\n",
                oursTime / magickTime);
    // Input costs are taken off both sides. If ours took 1.0 s with 0.2 s of loading, and djpeg
    // 1.6 s with 0.4 s of decoding, the share would be 0.8 / 1.2 = 0.667, just over the target.
    std::printf("ours / djpeg quantize-and-write share:  %.3f (target at most 0.65)\n",
                (oursTime - load) / (djpegTime - djpegDecode));
    // A positive figure means our GIF is closer to the source than djpeg's.
    std::printf("PSNR ours - djpeg:                      %+.2f dB (target at least -0.5)\n",
                oursPsnr - djpegPsnr);
    return 0;
}
