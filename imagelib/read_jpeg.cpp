#include "read_jpeg.h"

#include <algorithm>

#include "decode_allowance.h"
#include "rastrel_error.h"
#include "wingdi.h"

namespace {

// A progressive file may carry any number of scans; real encoders write about ten. Past this
// many the file is treated as hostile whatever the scans cost, so a small file cannot keep
// the decoder busy with scan set-up alone.
constexpr int kMaxScans = 500;

// What libjpeg may allocate for one picture (a progressive file's coefficient store is
// picture-sized): the cap the section itself has.
constexpr long kMaxDecoderMemory = static_cast<long>(kMaxPixelBytes);

// The decoding budget, in units of about a nanosecond on a current desktop processor (see
// README.md beside this file for the figures). Every scan walks all the blocks it covers,
// whatever data it holds: a scan of a hundred bytes can make libjpeg look at every
// coefficient of a 64-megapixel picture. A scan costs, for each of its blocks, a fixed share
// (its symbols, the MCU walk: a DC scan takes 10 to 18 ns a block) plus one for each
// coefficient of its band (a refinement pass looks at each; over the full band it takes 60 to
// 80 ns a block). A sequential scan's band is all 64 coefficients.
constexpr uint64_t kWorkPerBlock = 16;

// What every block of the picture costs once, however many scans there are: the section's
// pixels are fresh memory, first touched at about half a nanosecond a byte, and the block is
// transformed and stored.
constexpr uint64_t kOutputPerBlock = 128;

// What every block costs once more in a file of several scans: its 128 bytes in libjpeg's
// coefficient store, also fresh memory, zeroed before the first scan writes it.
constexpr uint64_t kStorePerBlock = 128;

// What the base allowance (decode_allowance.h) covers here: with libjpeg's standard
// progressive script (six scans for grey, ten for colour) a pixel costs 8.5 units in grey, 12
// in 4:2:0 colour and 22.5 in 4:4:4; in a single-scan 4:2:0 file 4.9. So the base covers a
// 63-megapixel grey, a 45-megapixel 4:2:0 or a 24-megapixel 4:4:4 progressive picture, or a
// 110-megapixel 4:2:0 baseline one, whatever its file holds.

// What each byte of the file adds: scans with real data come with the bytes that hold it. A
// 100-megapixel progressive photo passes from 2.6 MB in 4:2:0 and from 6.7 MB in 4:4:4 (0.2
// and 0.5 bits a pixel; photos take 1 to 4). A file under 1 MB spends at most 0.8 G.
constexpr uint64_t kAllowancePerByte = 256;

// What the scan libjpeg has just set up will cost to read.
uint64_t scanWork(const jpeg_decompress_struct& decompressor) {
    const uint64_t blocks = uint64_t{decompressor.MCUs_per_row} * decompressor.MCU_rows_in_scan *
                            static_cast<uint64_t>(decompressor.blocks_in_MCU);
    uint64_t band = 64;
    if (decompressor.progressive_mode) {
        const int width = decompressor.Se - decompressor.Ss + 1;
        band = width < 1 ? 1 : (width > 64 ? 64 : static_cast<uint64_t>(width));
    }
    return blocks * (kWorkPerBlock + band);
}

// What the picture's blocks cost once, from the frame header and the first scan's.
uint64_t pictureWork(j_decompress_ptr decompressor) {
    uint64_t blocks = 0;
    for (int c = 0; c < decompressor->num_components; ++c) {
        const jpeg_component_info& component = decompressor->comp_info[c];
        blocks += uint64_t{component.width_in_blocks} * component.height_in_blocks;
    }
    const bool stored = jpeg_has_multiple_scans(decompressor) != FALSE;
    return blocks * (kOutputPerBlock + (stored ? kStorePerBlock : 0));
}

// What turning a CMYK pixel into blue, green, red costs once decoded.
constexpr uint64_t kCmykPerPixel = 2;

// x / 255, rounded to nearest, for x up to 255 * 255.
inline unsigned divideBy255(unsigned x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// One row of CMYK to blue, green, red. Without profiles, as browsers and ImageMagick do it:
// each colour is what its ink and the black leave of the paper, (255 - C) (255 - K) / 255.
// Adobe's files store the samples inverted (255 - ink), which is then the paper left already.
void cmykToBgr(const JSAMPLE* in, unsigned char* out, JDIMENSION width, bool inverted) {
    const unsigned flip = inverted ? 0 : 255;
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned c = in[0] ^ flip;
        const unsigned m = in[1] ^ flip;
        const unsigned y = in[2] ^ flip;
        const unsigned k = in[3] ^ flip;
        out[0] = static_cast<unsigned char>(divideBy255(y * k));
        out[1] = static_cast<unsigned char>(divideBy255(m * k));
        out[2] = static_cast<unsigned char>(divideBy255(c * k));
    }
}

// libjpeg calls this before each row of MCUs it reads and each row it outputs, so a new scan
// is seen and charged after its header and before any of its blocks; the first one also pays
// for the picture. By then libjpeg has set aside its memory, untouched, so a picture it cannot
// hold still fails with its own text.
void watchScans(j_common_ptr cinfo) {
    auto* decompressor = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* watch = reinterpret_cast<JpegScanWatch*>(decompressor->progress);
    if (decompressor->input_scan_number > kMaxScans) {
        jpegFailWith(cinfo, "JPEG File Has Too Many Scans");
    }
    if (decompressor->input_scan_number != watch->scansCounted) {
        watch->scansCounted = decompressor->input_scan_number;
        watch->spent += scanWork(*decompressor);
        if (watch->spent > watch->allowance) {
            jpegFailWith(cinfo, "JPEG File Too Complex");
        }
    }
}

} // namespace

CReadJPEG::CReadJPEG(ImageInfo& info)
    : CReadObject(info), errors(std::make_unique<JpegErrorManager>()) {
    rowsDone = 0;
    showProgress = info.progressWindow != nullptr;
    decompressor.err = initJpegErrors(*errors);
    guarded([&] { jpeg_create_decompress(&decompressor); });
    decompressor.mem->max_memory_to_use = kMaxDecoderMemory;
    progress.pub.progress_monitor = watchScans;
    decompressor.progress = &progress.pub;
}

CReadJPEG::~CReadJPEG() {
    if (errors != nullptr) {
        jpeg_destroy_decompress(&decompressor);
    }
}

template <class Call> void CReadJPEG::guarded(Call&& call) {
    if (!jpegCall(*errors, call)) {
        fail();
    }
}

void CReadJPEG::fail() {
    const RastrelError error(errors->message);
    jpeg_destroy(reinterpret_cast<j_common_ptr>(&decompressor));
    errors.reset();
    throw error;
}

void CReadJPEG::ReadHeader(ImageInfo& info) {
    progress.allowance = decodeAllowance(file, kAllowancePerByte);
    guarded([&] {
        jpeg_stdio_src(&decompressor, file);
        jpeg_read_header(&decompressor, TRUE);
        // The section's pixels are blue, green, red: libjpeg-turbo writes them in that
        // order itself, so no row is swapped afterwards.
        if (decompressor.out_color_space == JCS_RGB) {
            decompressor.out_color_space = JCS_EXT_BGR;
        }
        // libjpeg turns YCCK into CMYK itself, and CMYK into nothing else.
        cmyk = decompressor.jpeg_color_space == JCS_CMYK ||
               decompressor.jpeg_color_space == JCS_YCCK;
        if (cmyk) {
            decompressor.out_color_space = JCS_CMYK;
            inverted = decompressor.saw_Adobe_marker != FALSE;
        }
        jpeg_calc_output_dimensions(&decompressor);
        progress.spent = pictureWork(&decompressor);
        if (cmyk) {
            progress.spent += uint64_t{decompressor.output_width} * decompressor.output_height *
                              kCmykPerPixel;
        }
        const uint64_t rowBytes =
            strideFor(decompressor.output_width, cmyk ? 3 : decompressor.output_components);
        if (rowBytes * decompressor.output_height > kMaxPixelBytes) {
            jpegFailWith(reinterpret_cast<j_common_ptr>(&decompressor), "JPEG Image Too Large");
        }
        jpeg_start_decompress(&decompressor);
    });
    info.width = static_cast<int32_t>(decompressor.output_width);
    info.height = static_cast<int32_t>(decompressor.output_height);
    info.bytesPerPixel = cmyk ? 3 : decompressor.output_components;
    if (cmyk) {
        // One band of libjpeg's own height; its rows are made here, outside libjpeg's guard.
        const size_t band = static_cast<size_t>(decompressor.rec_outbuf_height);
        const size_t rowSize = static_cast<size_t>(decompressor.output_width) * 4;
        cmykBand.resize(band * rowSize);
        cmykRows.resize(band);
        for (size_t i = 0; i < band; ++i) {
            cmykRows[i] = cmykBand.data() + i * rowSize;
        }
    }
    if (decompressor.output_components == 1) {
        info.paletteSize = 256;
    }
}

int32_t CReadJPEG::ReadRows(ImageInfo& info) {
    guarded([&] {
        int calls = 0;
        while (decompressor.output_scanline < decompressor.output_height) {
            ++calls;
            const JDIMENSION got =
                cmyk ? readCmykRows(info)
                     : jpeg_read_scanlines(&decompressor, info.rows + decompressor.output_scanline,
                                           static_cast<JDIMENSION>(decompressor.rec_outbuf_height));
            // Only a suspending source delivers nothing; the caller then reports the
            // rows that are missing rather than this loop spinning.
            if (got == 0) {
                break;
            }
            rowsDone += static_cast<int32_t>(got);
            if (showProgress && calls == 10) {
                SendMessageA(info.progressWindow, PBM_SETPOS, static_cast<WPARAM>(rowsDone), 0);
                calls = 0;
            }
        }
    });
    info.readProgress = rowsDone;
    return static_cast<int32_t>(decompressor.output_scanline);
}

JDIMENSION CReadJPEG::readCmykRows(ImageInfo& info) {
    const JDIMENSION first = decompressor.output_scanline;
    const JDIMENSION got = jpeg_read_scanlines(&decompressor, cmykRows.data(),
                                               static_cast<JDIMENSION>(cmykRows.size()));
    for (JDIMENSION i = 0; i < got; ++i) {
        cmykToBgr(cmykRows[i], info.rows[first + i], decompressor.output_width, inverted);
    }
    return got;
}

void CReadJPEG::Finish(ImageInfo&) {
    guarded([&] { jpeg_finish_decompress(&decompressor); });
}
