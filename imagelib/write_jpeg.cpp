#include "write_jpeg.h"

#include "rastrel_error.h"
#include "wingdi.h"

CWriteJPEG::CWriteJPEG(ImageInfo& info)
    : CWriteObject(info), errors(std::make_unique<JpegErrorManager>()) {
    showProgress = info.progressWindow != nullptr;
    compressor.err = initJpegErrors(*errors);
    // Warnings and traces go nowhere; only errors stop a write.
    compressor.err->output_message = jpegSilentMessage;
    guarded([&] { jpeg_create_compress(&compressor); });
}

CWriteJPEG::~CWriteJPEG() {
    if (errors != nullptr) {
        jpeg_destroy_compress(&compressor);
    }
}

template <class Call> void CWriteJPEG::guarded(Call&& call) {
    if (!jpegCall(*errors, call)) {
        fail();
    }
}

void CWriteJPEG::fail() {
    const RastrelError error(errors->message);
    jpeg_destroy(reinterpret_cast<j_common_ptr>(&compressor));
    errors.reset();
    throw error;
}

void CWriteJPEG::WriteHeader(ImageInfo& info) {
    guarded([&] {
        jpeg_stdio_dest(&compressor, file);
        compressor.image_width = static_cast<JDIMENSION>(info.width);
        compressor.image_height = static_cast<JDIMENSION>(info.height);
        compressor.input_components = 3;
        // The rows are blue, green, red; libjpeg-turbo takes them in that order itself.
        compressor.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&compressor);
        jpeg_set_quality(&compressor, quality, TRUE);
        jpeg_start_compress(&compressor, TRUE);
    });
}

int32_t CWriteJPEG::WriteRows(ImageInfo& info, int32_t count) {
    guarded([&] {
        while (compressor.next_scanline < static_cast<JDIMENSION>(count)) {
            // Past the picture's last row libjpeg takes nothing; stop rather than spin.
            if (jpeg_write_scanlines(&compressor, info.rows + compressor.next_scanline, 1) == 0) {
                break;
            }
            // Every eighth row of the picture, however the rows are split over the calls.
            if (showProgress && compressor.next_scanline % 8 == 0) {
                SendMessageA(info.progressWindow, PBM_SETPOS,
                             static_cast<WPARAM>(compressor.next_scanline), 0);
            }
        }
    });
    return static_cast<int32_t>(compressor.next_scanline);
}

void CWriteJPEG::Finish(ImageInfo&) {
    guarded([&] { jpeg_finish_compress(&compressor); });
}
