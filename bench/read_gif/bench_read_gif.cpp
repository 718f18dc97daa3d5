// Reads a 4000 x 3000 GIF of 256 colours, plain and interlaced, with _Read_File and with
// giflib (DGifSlurp, then each index through the palette into blue, green, red rows), taking
// turns, and prints the times and their ratio. Then, in a fresh process, the peak memory of a
// plain read against the size of its bitmap.
//
//   bench_read_gif [rounds]            run everything (default 9 rounds)
//   bench_read_gif --peak FILE         (internal) read FILE once and report memory
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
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

// A picture that compresses like a dithered photograph: smooth colour fields with a little
// per-pixel noise, over all 256 entries.
std::vector<unsigned char> makePicture(int noiseLevels) {
    // One palette index per pixel, in rows from the top with no padding.
    std::vector<unsigned char> indices(static_cast<size_t>(kWidth) * kHeight);
    uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            // The two waves together move at most 120 either side of 128, so the field stays
            // within 8 to 248 before the noise is added.
            const double field =
                128 + 70 * std::sin(x / 173.0 + y / 411.0) + 50 * std::cos(y / 97.0 - x / 631.0);
            // With eight levels the noise runs from -4 to 3. With one level it is 0 throughout,
            // which gives the smooth picture. noiseLevels must not be 0, as it is the divisor.
            const int noise = static_cast<int>((state >> 24) % noiseLevels) - noiseLevels / 2;
            indices[static_cast<size_t>(y) * kWidth + x] =
                static_cast<unsigned char>(std::clamp(static_cast<int>(field) + noise, 0, 255));
        }
    }
    return indices;
}

// Encodes the picture with a single palette for the whole screen. The same indices can be written
// plain or interlaced, so those two files differ in row order and not in content.
void writeGif(const std::string& path, const std::vector<unsigned char>& indices, bool interlaced) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        // Red rises and green falls with the index, while blue wraps at 256: index 37 gives 37 * 7
        // = 259, stored as 3.
        colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                      static_cast<GifByteType>((i * 7) & 255)};
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    // The null map means the image has no palette of its own and uses the one in the screen
    // description.
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, interlaced, nullptr);
    // giflib takes a pointer to non-const pixels, hence the cast on the read-only picture.
    auto put = [&](int row) {
        EGifPutLine(gif, const_cast<GifPixelType*>(&indices[static_cast<size_t>(row) * kWidth]),
                    kWidth);
    };
    if (interlaced) {
        // The interlaced flag does not reorder rows that are put one at a time, so they have to be
        // sent in GIF's pass order: 0, 8, 16 and so on, then 4, 12, then 2, 6, then 1, 3. The
        // passes hold 375, 375, 750 and 1500 rows, which makes 3000.
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int r = start[pass]; r < kHeight; r += step[pass]) {
                put(r);
            }
        }
    } else {
        for (int r = 0; r < kHeight; ++r) {
            put(r);
        }
    }
    // Closing writes the end of the file, so it can be read only after this. giflib made its own
    // copy of the map, which is why ours is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
}

// Bytes in a 24-bit row rounded up to a multiple of four: 12000 for this width. Both readers use
// it to find their check byte.
size_t stride24() {
    return (static_cast<size_t>(kWidth) * 3 + 3) & ~size_t{3};
}

// What a program without this library would do: giflib's decode, then the palette.
unsigned long giflibRead(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    // DGifSlurp decodes the whole file into memory, and the test short-circuits so that it is not
    // called on a null handle.
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        std::fprintf(stderr, "giflib failed on %s\n", path.c_str());
        std::exit(1);
    }
    const SavedImage& image = gif->SavedImages[0];
    // A palette belonging to the image takes precedence over the screen's.
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    // An index is one byte, so 256 entries cover each possible value. Those beyond the file's
    // colour count stay black.
    unsigned char palette[256][3] = {};
    for (int i = 0; i < map->ColorCount; ++i) {
        palette[i][0] = map->Colors[i].Blue;
        palette[i][1] = map->Colors[i].Green;
        palette[i][2] = map->Colors[i].Red;
    }
    const int width = image.ImageDesc.Width, height = image.ImageDesc.Height;
    const size_t stride = stride24();
    auto* rows = static_cast<unsigned char*>(std::calloc(stride * height, 1));
    const unsigned char* in = image.RasterBits;
    for (int y = 0; y < height; ++y) {
        unsigned char* out = rows + stride * y;
        for (int x = 0; x < width; ++x, out += 3) {
            std::memcpy(out, palette[*in++], 3);
        }
    }
    // Byte 7 of row 1500 is the green of the third pixel. Returning it makes the decoded rows
    // matter to the caller, and it must be taken before they are freed.
    const unsigned long check = rows[stride * (height / 2) + 7];
    std::free(rows);
    DGifCloseFile(gif, &error);
    return check;
}

unsigned long ourRead(const std::string& path) {
    HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    if (bitmap == nullptr) {
        std::fprintf(stderr, "_Read_File failed on %s: %s\n", path.c_str(), _RastrelGetLastError());
        std::exit(1);
    }
    DIBSECTION section{};
    // Fills in the address of the bitmap's own pixels, so the check byte is read without copying
    // rows. That address is good only until DeleteObject.
    GetObjectA(bitmap, sizeof section, &section);
    const unsigned long check =
        static_cast<unsigned char*>(section.dsBm.bmBits)[stride24() * (kHeight / 2) + 7];
    DeleteObject(bitmap);
    return check;
}

} // namespace

int main(int argc, char** argv) {
    // The child modes are handled first, so a child reads its one file and returns without writing
    // pictures or timing rounds.
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
        return bench::reportPeakGrowth([&] { return ourRead(argv[2]); });
    }
    if (argc == 3 && std::strcmp(argv[1], "--peak-giflib") == 0) {
        return bench::reportPeakGrowth([&] { return giflibRead(argv[2]); });
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    const bench::ScratchDir dir("bench_read_gif-");
    // The dithered picture is the case that counts; the smooth one shows long strings.
    const std::string plain = dir.file("plain.gif");
    const std::string interlaced = dir.file("interlaced.gif");
    const std::string smooth = dir.file("smooth.gif");
    {
        // The plain and interlaced files share one picture. The block frees the index arrays
        // before any timing starts.
        const std::vector<unsigned char> dithered = makePicture(8);
        writeGif(plain, dithered, false);
        writeGif(interlaced, dithered, true);
        writeGif(smooth, makePicture(1), false);
    }
    std::printf("pictures %d x %d, 256 colours: dithered %.1f MB of GIF, smooth %.1f MB; "
                "%d rounds, best time\n",
                kWidth, kHeight, std::filesystem::file_size(plain) / 1e6,
                std::filesystem::file_size(smooth) / 1e6, rounds);

    // Collects the check bytes. The return statement depends on it, so the compiler cannot discard
    // the reads as unused.
    unsigned long sink = 0;
    bool met = true;
    for (const auto& [name, path] :
         {std::pair{"plain", plain}, {"interlaced", interlaced}, {"smooth", smooth}}) {
        const auto times = bench::inTurns(
            rounds, {[&] { sink += ourRead(path); }, [&] { sink += giflibRead(path); }});
        const double a = bench::best(times[0]);
        const double b = bench::best(times[1]);
        std::printf("%-11s _Read_File %7.1f ms   giflib + palette %7.1f ms   ratio %.2f "
                    "(target <= 0.80)\n",
                    name, a * 1e3, b * 1e3, a / b);
        // All three pictures must meet the target, and one miss keeps met false. 40 ms against 50
        // ms gives 0.80, which just passes.
        met &= a / b <= 0.8;
    }

    // 12000 * 3000 bytes are about 34.3 MB, so the limit tested below is about 41.8 MB.
    const double dibMb = stride24() * kHeight / 1048576.0;
    // Each peak is taken in a new process, because this one has already reached a peak of its own
    // while writing and timing.
    const long oursKb = bench::peakInChild(argv[0], "--peak", plain);
    const long giflibKb = bench::peakInChild(argv[0], "--peak-giflib", plain);
    std::printf("peak memory of a plain read: _Read_File %.1f MB, giflib + rows %.1f MB, "
                "bitmap %.1f MB; ratio to bitmap %.3f (target <= 1.1 plus a few MB)\n",
                oursKb / 1024.0, giflibKb / 1024.0, dibMb, oursKb / 1024.0 / dibMb);
    // A child that failed to report has measured nothing, which meets no target.
    met &= oursKb >= 0 && oursKb / 1024.0 <= dibMb * 1.1 + 4;

    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    // The status does not depend on the targets: a miss is reported in the printed line alone.
    return sink == 12345 ? 2 : 0;
}
