#include "read_jpeg.h"

#include "rastrel_error.h"
#include "wingdi.h"

namespace {

// A progressive file may carry any number of scans, and each one walks the whole picture;
// real encoders write about ten. Past this many the file is treated as hostile, so a small
// file cannot keep the decoder busy for minutes.
constexpr int kMaxScans = 500;

// What libjpeg may allocate for one picture (a progressive file's coefficient store is
// picture-sized): the cap the section itself has.
constexpr long kMaxDecoderMemory = static_cast<long>(kMaxPixelBytes);

void watchScans(j_common_ptr cinfo) {
    auto* decompressor = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompressor->input_scan_number > kMaxScans) {
        jpegFailWith(cinfo, "JPEG File Has Too Many Scans");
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
    progress.progress_monitor = watchScans;
    decompressor.progress = &progress;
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
    guarded([&] {
        jpeg_stdio_src(&decompressor, file);
        jpeg_read_header(&decompressor, TRUE);
        // The section's pixels are blue, green, red: libjpeg-turbo writes them in that
        // order itself, so no row is swapped afterwards.
        if (decompressor.out_color_space == JCS_RGB) {
            decompressor.out_color_space = JCS_EXT_BGR;
        }
        jpeg_calc_output_dimensions(&decompressor);
        const uint64_t rowBytes =
            strideFor(decompressor.output_width, decompressor.output_components);
        if (rowBytes * decompressor.output_height > kMaxPixelBytes) {
            jpegFailWith(reinterpret_cast<j_common_ptr>(&decompressor), "JPEG Image Too Large");
        }
        jpeg_start_decompress(&decompressor);
    });
    info.width = static_cast<int32_t>(decompressor.output_width);
    info.height = static_cast<int32_t>(decompressor.output_height);
    info.bytesPerPixel = decompressor.output_components;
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
                jpeg_read_scanlines(&decompressor, info.rows + decompressor.output_scanline,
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

void CReadJPEG::Finish(ImageInfo&) {
    guarded([&] { jpeg_finish_decompress(&decompressor); });
}
