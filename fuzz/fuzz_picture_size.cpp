// The picture header reader over any bytes, as a download's first block may hold them, and the
// minimum's text over the same bytes. What the header promises: a size found is positive; more
// bytes after a header that gave a size give the same size (the transfer is ended on the first
// answer, so a later block must not have changed it); a minimum read back from its own "WxH"
// is the same minimum.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "picture_size.h"

namespace {
void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz_picture_size: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<PictureSize> found = pictureSizeOf(bytes);
    if (found) {
        check(found->width > 0 && found->height > 0, "a size of zero or less");
        if (bytes.size() < kPictureHeaderWindow) {
            const std::string longer = bytes + std::string(4096, '\xFF') + bytes;
            const std::optional<PictureSize> again = pictureSizeOf(longer);
            check(again && *again == *found, "more bytes changed the size");
        }
    }
    const std::optional<MinimumPixels> minimum = readMinimumPixels(bytes);
    if (minimum && minimum->given) {
        check(minimum->size.width >= 1 && minimum->size.height >= 1, "a minimum below 1");
        const auto back = readMinimumPixels(std::to_string(minimum->size.width) + "x" +
                                            std::to_string(minimum->size.height));
        check(back && back->given && back->size == minimum->size, "WxH read back differs");
    }
    return 0;
}
