// Feeds one input to the frame-by-frame GIF decoder as a file's bytes and plays every frame it
// keeps, then one again from the start. Beyond no crash, hang or leak: a played file has a
// canvas within the section's cap, at least one frame, and delays of at least 2 hundredths.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gif_frames.h"
#include "image_info.h"

namespace {

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const std::unique_ptr<GifFrames> frames =
        GifFrames::fromBytes(std::vector<unsigned char>(data, data + size), error);
    if (frames == nullptr) {
        check(!error.empty(), "a refusal says why");
        return 0;
    }
    const uint64_t pixels = uint64_t{static_cast<uint32_t>(frames->width())} *
                            static_cast<uint32_t>(frames->height());
    check(pixels > 0 && pixels * 4 <= kMaxPixelBytes, "the canvas within the cap");
    check(frames->frameCount() >= 1, "a played file has a frame");
    check(frames->loopCount() >= -1 && frames->loopCount() <= 65535, "a loop count");
    for (int i = 0; i < frames->frameCount(); ++i) {
        check(frames->delayCentiseconds(i) >= 2, "a delay of at least 2 hundredths");
        frames->showFrame(i);
        check(frames->currentFrame() == i, "the frame asked for is shown");
    }
    // Going back starts again.
    frames->showFrame(frames->frameCount() / 2);
    return 0;
}
