#include "picture_size.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <memory>

#include <unistd.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {
// The bytes as stb_image's reader callbacks: reading, skipping or asking for the end past the
// last byte means the header is not all there yet. stb_image would take the missing bytes as
// zeros and give a size made of them (a width cut in two, say); such an answer is no answer.
struct Feed {
    std::string_view bytes;
    std::size_t at = 0;
    bool pastTheEnd = false;
};

int feedRead(void* user, char* data, int size) {
    auto* f = static_cast<Feed*>(user);
    const std::size_t left = f->bytes.size() - f->at;
    if (left == 0) {
        f->pastTheEnd = true;
        return 0;
    }
    const std::size_t n = std::min(left, static_cast<std::size_t>(size));
    std::memcpy(data, f->bytes.data() + f->at, n);
    f->at += n;
    return static_cast<int>(n);
}

void feedSkip(void* user, int n) {
    auto* f = static_cast<Feed*>(user);
    if (n < 0) {
        f->at -= std::min(f->at, static_cast<std::size_t>(-static_cast<long>(n)));
    } else if (static_cast<std::size_t>(n) > f->bytes.size() - f->at) {
        f->pastTheEnd = true;
        f->at = f->bytes.size();
    } else {
        f->at += static_cast<std::size_t>(n);
    }
}

int feedEof(void* user) {
    auto* f = static_cast<Feed*>(user);
    if (f->at < f->bytes.size())
        return 0;
    f->pastTheEnd = true;
    return 1;
}
} // namespace

std::optional<PictureSize> pictureSizeOf(std::string_view firstBytes) {
    if (firstBytes.size() > kPictureHeaderWindow)
        firstBytes = firstBytes.substr(0, kPictureHeaderWindow);
    if (firstBytes.size() < 10)
        return std::nullopt;
    Feed feed{firstBytes};
    const stbi_io_callbacks io{feedRead, feedSkip, feedEof};
    int width = 0;
    int height = 0;
    int components = 0;
    if (!stbi_info_from_callbacks(&io, &feed, &width, &height, &components) || feed.pastTheEnd)
        return std::nullopt;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return PictureSize{width, height};
}

std::optional<PictureSize> pictureSizeOfDescriptor(int descriptor) {
    // Kept, and not zeroed: a fresh block a picture costs more than reading its header.
    thread_local const std::unique_ptr<char[]> head(new char[kPictureHeaderWindow]);
    std::size_t got = 0;
    while (got < kPictureHeaderWindow) {
        const ssize_t n = ::pread(descriptor, head.get() + got, kPictureHeaderWindow - got,
                                  static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return pictureSizeOf(std::string_view(head.get(), got));
}

namespace {
// A whole number of 1 to 100000 at `p`, moving past it.
bool readSide(const char*& p, int& value) {
    if (*p < '0' || *p > '9')
        return false;
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > 100000)
            return false;
        ++p;
    }
    if (v < 1)
        return false;
    value = static_cast<int>(v);
    return true;
}

void skipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t')
        ++p;
}
} // namespace

std::optional<MinimumPixels> readMinimumPixels(const std::string& text) {
    const char* p = text.c_str();
    skipBlanks(p);
    if (*p == '\0')
        return MinimumPixels{};
    MinimumPixels minimum{true, {}};
    if (!readSide(p, minimum.size.width))
        return std::nullopt;
    skipBlanks(p);
    if (*p == 'x' || *p == 'X')
        ++p;
    else if (text.compare(static_cast<std::size_t>(p - text.c_str()), 2, "\xC3\x97") == 0)
        p += 2; // U+00D7, the multiplication sign the option's own caption shows
    else
        return std::nullopt;
    skipBlanks(p);
    if (!readSide(p, minimum.size.height))
        return std::nullopt;
    skipBlanks(p);
    if (*p != '\0')
        return std::nullopt;
    return minimum;
}

bool smallerThan(const PictureSize& picture, const PictureSize& minimum) {
    return picture.width < minimum.width || picture.height < minimum.height;
}
