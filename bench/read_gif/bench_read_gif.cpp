// Reads a 4000 x 3000 GIF of 256 colours, plain and interlaced, with _Read_File and with
// giflib (DGifSlurp, then each index through the palette into blue, green, red rows), taking
// turns, and prints the times and their ratio. Then, in a fresh process, the peak memory of a
// plain read against the size of its bitmap. Last, an animation of 100 frames played through
// once with the window's frame decoder (GifFrames) and with giflib (DGifSlurp, then each frame
// composed on a canvas by its disposal), in turns, and the peak memory of each.
//
//   bench_read_gif [rounds]            run everything (default 9 rounds)
//   bench_read_gif --peak FILE         (internal) read FILE once and report memory
//   bench_read_gif --peak-frames FILE  (internal) play FILE once and report memory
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
#include "gif_frames.h"
#include "rastrel.h"
#include "wingdi.h"

namespace {

// ourRead and giflibRead take their row length from this width, not from the file, so they fit
// only pictures this wide.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A picture that compresses like a dithered photograph: smooth colour fields with a little
// per-pixel noise, over all 256 entries.
std::vector<unsigned char> makePicture(int noiseLevels) {
    std::vector<unsigned char> indices(static_cast<size_t>(kWidth) * kHeight);
    // The fixed seed gives the same picture, and so the same work, on every run. The unsigned
    // 32-bit state simply wraps round when it overflows.
    uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const double field =
                128 + 70 * std::sin(x / 173.0 + y / 411.0) + 50 * std::cos(y / 97.0 - x / 631.0);
            // Takes the top byte of the state, since the low bits of such a generator repeat after
            // short periods. With 8 levels the noise runs from -4 to 3; with 1 level it is 0
            // throughout, which gives the smooth picture. noiseLevels must be at least 1, being a
            // divisor.
            const int noise = static_cast<int>((state >> 24) % noiseLevels) - noiseLevels / 2;
            indices[static_cast<size_t>(y) * kWidth + x] =
                static_cast<unsigned char>(std::clamp(static_cast<int>(field) + noise, 0, 255));
        }
    }
    return indices;
}

// Writes the indices as one image that fills the screen, with a global palette and no local one.
// The vector must hold kWidth * kHeight bytes, top row first, whichever order the rows take in the
// file.
void writeGif(const std::string& path, const std::vector<unsigned char>& indices, bool interlaced) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                      static_cast<GifByteType>((i * 7) & 255)};
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, interlaced, nullptr);
    auto put = [&](int row) {
        EGifPutLine(gif, const_cast<GifPixelType*>(&indices[static_cast<size_t>(row) * kWidth]),
                    kWidth);
    };
    if (interlaced) {
        // giflib only sets the interlace flag; putting the rows in order is left to the caller.
        // The four passes take rows 0, 8, 16..., then 4, 12..., then 2, 6..., then the odd ones:
        // 375 + 375 + 750 + 1500 rows, so each of the 3000 is written once.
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
    // Closing finishes the file and releases gif, but the map made here stays the caller's to
    // free.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
}

// Bytes in a row of a 24-bit bitmap, padded to a multiple of 4. The 4000 pixels take 12000 bytes
// and need no padding; 4001 would take 12003 and be rounded up to 12004.
size_t stride24() {
    return (static_cast<size_t>(kWidth) * 3 + 3) & ~size_t{3};
}

// What a program without this library would do: giflib's decode, then the palette.
unsigned long giflibRead(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        std::fprintf(stderr, "giflib failed on %s\n", path.c_str());
        std::exit(1);
    }
    // DGifSlurp has already put interlaced rows in their places, so the loop below runs from top
    // to bottom for either kind of file.
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    // Laid out in the bitmap's byte order, so that a pixel is one copy of 3 bytes. It has an entry
    // for any byte value; those past the map's ColorCount stay black.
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
    // One byte from the middle row, returned so that the decoding has a result in use and cannot
    // be optimised away.
    const unsigned long check = rows[stride * (height / 2) + 7];
    std::free(rows);
    DGifCloseFile(gif, &error);
    return check;
}

// The counterpart of giflibRead: it too decodes the file, samples one byte and frees the pixels,
// so both timings cover the release of memory.
unsigned long ourRead(const std::string& path) {
    HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    if (bitmap == nullptr) {
        std::fprintf(stderr, "_Read_File failed on %s: %s\n", path.c_str(), _RastrelGetLastError());
        std::exit(1);
    }
    DIBSECTION section{};
    GetObjectA(bitmap, sizeof section, &section);
    // The pixels belong to the bitmap, so the byte has to be read before DeleteObject.
    const unsigned long check =
        static_cast<unsigned char*>(section.dsBm.bmBits)[stride24() * (kHeight / 2) + 7];
    DeleteObject(bitmap);
    return check;
}

// ---- Animation

constexpr int kCanvasWidth = 800;
constexpr int kCanvasHeight = 600;
constexpr int kFrames = 100;
// A frame covers a quarter of the canvas, so composing touches only part of it each time.
constexpr int kFrameWidth = 400;
constexpr int kFrameHeight = 300;

// 100 frames of 400 x 300 dithered pixels moving over an 800 x 600 canvas, their disposal
// methods in turn (leave, clear, put back), every tenth index transparent.
void writeAnimation(const std::string& path) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    // Graphic control blocks belong to GIF89a. The version has to be chosen before
    // EGifPutScreenDesc, which writes the file's header.
    EGifSetGifVersion(gif, true);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>((i * 3) & 255),
                      static_cast<GifByteType>(255 - i)};
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifPutScreenDesc(gif, kCanvasWidth, kCanvasHeight, 8, 0, map);
    std::vector<unsigned char> row(kFrameWidth);
    uint32_t state = 99;
    for (int f = 0; f < kFrames; ++f) {
        // Disposal runs 1, 2, 3, 1... over the frames; the delay is 4 hundredths of a second, and
        // index 10 alone is transparent. The block applies to the image that follows it, so it is
        // written before the image descriptor.
        GraphicsControlBlock control{1 + f % 3, false, 4, 10};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        // The remainders keep each frame wholly on the canvas, which giflibPlay relies on, as it
        // does no clipping. Frame 11 stands at 407 % 400 = 7 across and 253 down; the furthest
        // left edge possible is 399, and 399 + 400 still fits in 800.
        const int left = (f * 37) % (kCanvasWidth - kFrameWidth);
        const int top = (f * 23) % (kCanvasHeight - kFrameHeight);
        EGifPutImageDesc(gif, left, top, kFrameWidth, kFrameHeight, false, nullptr);
        for (int y = 0; y < kFrameHeight; ++y) {
            for (int x = 0; x < kFrameWidth; ++x) {
                state = state * 1664525u + 1013904223u;
                // A diagonal ramp that shifts with each frame, plus noise from 0 to 7. Large sums
                // wrap round in the cast: the highest possible, 1193 / 4 + 7 = 305, becomes index
                // 49.
                row[x] = static_cast<unsigned char>((x + y + f * 5) / 4 + (state >> 29));
            }
            EGifPutLine(gif, row.data(), kFrameWidth);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
}

// Shows the frames in order, once each, and sums one canvas byte a frame. giflibPlay samples the
// same offset at the same moment, which lets main compare the two sums. The offset is worked out
// from the canvas constants, so the file must be one that writeAnimation made.
unsigned long ourPlay(const std::string& path) {
    std::string error;
    const std::unique_ptr<GifFrames> frames = GifFrames::open(path, error);
    if (frames == nullptr) {
        std::fprintf(stderr, "GifFrames failed on %s: %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
    unsigned long check = 0;
    for (int i = 0; i < frames->frameCount(); ++i) {
        frames->showFrame(i);
        check += frames->canvas()[(static_cast<size_t>(kCanvasHeight / 2) * kCanvasWidth + 7) * 4];
    }
    return check;
}

// What a program would do with giflib: every frame decoded (DGifSlurp keeps them all), then
// composed in turn on a canvas of blue, green, red, alpha by the same disposal rules.
unsigned long giflibPlay(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        std::fprintf(stderr, "giflib failed on %s\n", path.c_str());
        std::exit(1);
    }
    const size_t canvasBytes = static_cast<size_t>(gif->SWidth) * gif->SHeight * 4;
    std::vector<unsigned char> canvas(canvasBytes, 0), saved;
    unsigned long check = 0;
    // The rectangle and disposal of the frame drawn last. A frame's disposal is carried out only
    // when the next one is due; with ph at 0 the first frame has nothing to undo.
    int previousDisposal = 0, px = 0, py = 0, pw = 0, ph = 0;
    for (int f = 0; f < gif->ImageCount; ++f) {
        const SavedImage& image = gif->SavedImages[f];
        for (int y = py; y < py + ph; ++y) {
            unsigned char* at = canvas.data() + (static_cast<size_t>(y) * gif->SWidth + px) * 4;
            // Clearing sets alpha to 0 as well, so the area becomes transparent and does not take
            // a background colour. With any other disposal the old pixels stay.
            if (previousDisposal == DISPOSE_BACKGROUND) {
                std::memset(at, 0, static_cast<size_t>(pw) * 4);
            } else if (previousDisposal == DISPOSE_PREVIOUS) {
                std::memcpy(at, saved.data() + static_cast<size_t>(y - py) * pw * 4,
                            static_cast<size_t>(pw) * 4);
            }
        }
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, f, &control);
        const GifImageDesc& d = image.ImageDesc;
        // The copy has to be taken after the previous frame is undone and before this one is
        // drawn, or the wrong picture would be put back. Its rows are packed at the frame's width,
        // matching the pw * 4 step used when restoring.
        if (control.DisposalMode == DISPOSE_PREVIOUS) {
            saved.resize(static_cast<size_t>(d.Width) * d.Height * 4);
            for (int y = 0; y < d.Height; ++y) {
                std::memcpy(saved.data() + static_cast<size_t>(y) * d.Width * 4,
                            canvas.data() +
                                (static_cast<size_t>(d.Top + y) * gif->SWidth + d.Left) * 4,
                            static_cast<size_t>(d.Width) * 4);
            }
        }
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        const unsigned char* in = image.RasterBits;
        for (int y = 0; y < d.Height; ++y) {
            unsigned char* out =
                canvas.data() + (static_cast<size_t>(d.Top + y) * gif->SWidth + d.Left) * 4;
            for (int x = 0; x < d.Width; ++x, out += 4, ++in) {
                // A transparent pixel leaves the canvas as it was, alpha included. Where a frame
                // has no transparent colour giflib reports -1, which no index equals.
                if (*in != control.TransparentColor) {
                    const GifColorType& c = map->Colors[*in];
                    out[0] = c.Blue;
                    out[1] = c.Green;
                    out[2] = c.Red;
                    out[3] = 255;
                }
            }
        }
        previousDisposal = control.DisposalMode;
        px = d.Left;
        py = d.Top;
        pw = d.Width;
        ph = d.Height;
        // Sampled while the frame is on show, before its disposal.
        check += canvas[(static_cast<size_t>(kCanvasHeight / 2) * kCanvasWidth + 7) * 4];
    }
    DGifCloseFile(gif, &error);
    return check;
}

} // namespace

int main(int argc, char** argv) {
    // The four peak modes are what peakInChild starts further down, one read or play to a process,
    // because a process's peak memory never falls and would carry over from one reader to the
    // next. They have to be recognised before argv[1] is taken for a number.
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
        return bench::reportPeakGrowth([&] { return ourRead(argv[2]); });
    }
    if (argc == 3 && std::strcmp(argv[1], "--peak-giflib") == 0) {
        return bench::reportPeakGrowth([&] { return giflibRead(argv[2]); });
    }
    if (argc == 3 && std::strcmp(argv[1], "--peak-frames") == 0) {
        return bench::reportPeakGrowth([&] { return ourPlay(argv[2]); });
    }
    if (argc == 3 && std::strcmp(argv[1], "--peak-frames-giflib") == 0) {
        return bench::reportPeakGrowth([&] { return giflibPlay(argv[2]); });
    }
    // Text that is not a number counts as 0 and is raised to 1, so at least one time exists for
    // each reader.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    const bench::ScratchDir dir("bench_read_gif-");
    // The dithered picture is the case that counts; the smooth one shows long strings.
    const std::string plain = dir.file("plain.gif");
    const std::string interlaced = dir.file("interlaced.gif");
    const std::string smooth = dir.file("smooth.gif");
    {
        // The scope frees the 12 MB of indices before anything is timed or measured.
        const std::vector<unsigned char> dithered = makePicture(8);
        writeGif(plain, dithered, false);
        writeGif(interlaced, dithered, true);
        writeGif(smooth, makePicture(1), false);
    }
    std::printf("pictures %d x %d, 256 colours: dithered %.1f MB of GIF, smooth %.1f MB; "
                "%d rounds, best time\n",
                kWidth, kHeight, std::filesystem::file_size(plain) / 1e6,
                std::filesystem::file_size(smooth) / 1e6, rounds);

    // Gathers the results of the timed calls; the return statement at the end uses it, which keeps
    // the compiler from dropping them.
    unsigned long sink = 0;
    bool met = true;
    // The first element spells out std::pair so that the list's type can be deduced; the other two
    // are converted to it.
    for (const auto& [name, path] :
         {std::pair{"plain", plain}, {"interlaced", interlaced}, {"smooth", smooth}}) {
        const auto times = bench::inTurns(
            rounds, {[&] { sink += ourRead(path); }, [&] { sink += giflibRead(path); }});
        const double a = bench::best(times[0]);
        const double b = bench::best(times[1]);
        std::printf("%-11s _Read_File %7.1f ms   giflib + palette %7.1f ms   ratio %.2f "
                    "(target <= 0.80)\n",
                    name, a * 1e3, b * 1e3, a / b);
        // One miss is enough to keep met false to the end. 60 ms against 100 ms gives 0.6 and
        // passes, 90 ms gives 0.9 and fails.
        met &= a / b <= 0.8;
    }

    // 12000 bytes by 3000 rows is 36,000,000 bytes, about 34.3 MB, so the limit checked below
    // comes to about 41.8 MB. The giflib figure is printed for comparison and has no target.
    const double dibMb = stride24() * kHeight / 1048576.0;
    const long oursKb = bench::peakInChild(argv[0], "--peak", plain);
    const long giflibKb = bench::peakInChild(argv[0], "--peak-giflib", plain);
    std::printf("peak memory of a plain read: _Read_File %.1f MB, giflib + rows %.1f MB, "
                "bitmap %.1f MB; ratio to bitmap %.3f (target <= 1.1 plus a few MB)\n",
                oursKb / 1024.0, giflibKb / 1024.0, dibMb, oursKb / 1024.0 / dibMb);
    // A child that failed to report has measured nothing, which meets no target.
    met &= oursKb >= 0 && oursKb / 1024.0 <= dibMb * 1.1 + 4;

    const std::string animation = dir.file("animation.gif");
    writeAnimation(animation);
    // Timing two players only means something if they produce the same result, so the sums are
    // compared first. A difference counts as a missed target, but the measurements still run.
    if (ourPlay(animation) != giflibPlay(animation)) {
        std::printf("the two plays of the animation differ\n");
        met = false;
    }
    const auto playTimes = bench::inTurns(
        rounds, {[&] { sink += ourPlay(animation); }, [&] { sink += giflibPlay(animation); }});
    const double ours = bench::best(playTimes[0]);
    const double theirs = bench::best(playTimes[1]);
    const double canvasMb = 4.0 * kCanvasWidth * kCanvasHeight / 1048576.0;
    const double fileMb = std::filesystem::file_size(animation) / 1048576.0;
    const long framesKb = bench::peakInChild(argv[0], "--peak-frames", animation);
    const long giflibFramesKb = bench::peakInChild(argv[0], "--peak-frames-giflib", animation);
    // The best time is printed a second time as the low end of its range.
    std::printf("animation %d x %d, %d frames of %d x %d, %.1f MB: played once, GifFrames "
                "%.1f ms (range %.1f to %.1f), giflib + composing %.1f ms (range %.1f to %.1f), "
                "ratio %.2f\n",
                kCanvasWidth, kCanvasHeight, kFrames, kFrameWidth, kFrameHeight, fileMb,
                ours * 1e3, ours * 1e3,
                *std::max_element(playTimes[0].begin(), playTimes[0].end()) * 1e3, theirs * 1e3,
                theirs * 1e3, *std::max_element(playTimes[1].begin(), playTimes[1].end()) * 1e3,
                ours / theirs);
    std::printf("peak memory of a play: GifFrames %.1f MB, giflib + canvas %.1f MB; file %.1f "
                "MB and canvas %.1f MB (target: GifFrames <= file + 2 canvases + a few MB)\n",
                framesKb / 1024.0, giflibFramesKb / 1024.0, fileMb, canvasMb);
    // A canvas of 800 x 600 at 4 bytes a pixel is about 1.8 MB, so the limit is the file's size
    // plus about 7.7 MB. A negative figure means the child reported nothing.
    met &= framesKb >= 0 && framesKb / 1024.0 <= fileMb + 2 * canvasMb + 4;

    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    // The exit status does not depend on met: a missed target shows in the printed line alone.
    return sink == 12345 ? 2 : 0;
}
