// A picture's width and height from its first bytes: GIF's logical screen, PNG's IHDR, JPEG's
// SOF marker (stb_image's header reader, Debian's libstb). Used to end a download as soon as
// its header says it is too small, and to record the size of every picture kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct PictureSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// How far into a picture its header is looked for: past this the size is taken as unknown.
constexpr std::size_t kPictureHeaderWindow = 64 * 1024;

// The size the bytes' header gives; empty while the bytes hold no whole header (more may come)
// and for what is no GIF, PNG or JPEG.
std::optional<PictureSize> pictureSizeOf(std::string_view firstBytes);
// The same for a file's first kPictureHeaderWindow bytes, read through its descriptor from
// its start (the offset is not moved).
std::optional<PictureSize> pictureSizeOfDescriptor(int descriptor);

// "WxH" (also "W x H", "W×H"; whole numbers, 1 to 100000 each) as the minimum a picture
// must have; empty for anything else. An empty text is no minimum: `given` is then false.
struct MinimumPixels {
    bool given = false;
    PictureSize size;
};
std::optional<MinimumPixels> readMinimumPixels(const std::string& text);
// Smaller than the minimum in either direction.
bool smallerThan(const PictureSize& picture, const PictureSize& minimum);
