/*
 * Reads a JPEG's orientation tag through libexif and, as a separate step, copies a bitmap's pixels
 * into a new one turned to match. The two functions share only the number: exifOrientation falls
 * back to 1, which orientedBitmap answers by handing its input straight back, so the result can be
 * passed on unchecked. The caller goes on with the returned handle, since the one given is deleted
 * once a turned copy replaces it.
 */
#include "exif_orientation.h"

#include "dib_info.h"

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

namespace {
// The EXIF segment comes first in the file (APP1 right after SOI, an APP0 at most before it),
// and a JPEG segment is at most 64 KiB: this much of the file holds it if the file has it.
constexpr std::size_t exifReach = 2 * 65536 + 64;

} // namespace

int exifOrientation(int fd) {
    std::vector<unsigned char> head(exifReach);
    std::size_t got = 0;
    while (got < head.size()) {
        // A read may return fewer bytes than asked, so the next one continues at `got`; end of
        // file or an error ends the loop, and what has arrived is still tried.
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < 4 || head[0] != 0xFF || head[1] != 0xD8)
        return 1;
    ExifLoader* loader = exif_loader_new();
    if (!loader)
        return 1;
    exif_loader_write(loader, head.data(), static_cast<unsigned int>(got));
    ExifData* data = exif_loader_get_data(loader);
    // The data holds its own reference, so the loader can go first; `data` is released separately
    // below.
    exif_loader_unref(loader);
    if (!data)
        return 1;
    int orientation = 1;
    if (ExifEntry* entry = exif_data_get_entry(data, EXIF_TAG_ORIENTATION)) {
        // The type and size are checked before exif_get_short reads two bytes from the entry.
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
            const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
            if (value >= 1 && value <= 8)
                orientation = value;
        }
    }
    exif_data_unref(data);
    return orientation;
}

HBITMAP orientedBitmap(HBITMAP bitmap, int orientation) {
    BITMAP description;
    std::memset(&description, 0, sizeof description);
    if (orientation < 2 || orientation > 8 || !bitmap ||
        GetObjectA(bitmap, sizeof description, &description) == 0)
        return bitmap;
    const int width = description.bmWidth;
    const int height = description.bmHeight < 0 ? -description.bmHeight : description.bmHeight;
    if (width <= 0 || height <= 0)
        return bitmap;
    // Values 5 to 8 exchange the axes: a 40 x 30 picture becomes 30 x 40.
    const bool swapped = orientation >= 5;
    const int outWidth = swapped ? height : width;
    const int outHeight = swapped ? width : height;

    std::vector<unsigned char> source;
    try {
        source.resize(stride24(width) * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return bitmap;
    }
    BITMAPINFO in = topDownInfo(width, height, 24);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), source.data(), &in,
                               DIB_RGB_COLORS);
    BITMAPINFO out = topDownInfo(outWidth, outHeight, 24);
    void* bits = nullptr;
    // An incomplete copy of the rows leaves `turned` null, so the original is returned.
    HBITMAP turned = rows == height
                         ? CreateDIBSection(screen, &out, DIB_RGB_COLORS, &bits, nullptr, 0)
                         : nullptr;
    ReleaseDC(nullptr, screen);
    if (!turned || !bits) {
        if (turned)
            DeleteObject(turned);
        return bitmap;
    }
    const std::size_t inStride = stride24(width);
    // The strides differ once the axes are exchanged: 120 bytes for 40 pixels, 92 for 30.
    const std::size_t outStride = stride24(outWidth);
    auto* target = static_cast<unsigned char*>(bits);
    for (int y = 0; y < outHeight; ++y) {
        unsigned char* row = target + static_cast<std::size_t>(y) * outStride;
        for (int x = 0; x < outWidth; ++x) {
            // The source pixel that lands at (x, y), for each of the tag's eight values.
            int sx = x, sy = y;
            // With value 6 and a 40 x 30 source, output (0, 0) takes source (0, 29) and output
            // (29, 0) takes (0, 0): a clockwise quarter turn.
            switch (orientation) {
            case 2: sx = width - 1 - x; break;
            case 3: sx = width - 1 - x; sy = height - 1 - y; break;
            case 4: sy = height - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = height - 1 - x; break;
            case 7: sx = width - 1 - y; sy = height - 1 - x; break;
            case 8: sx = width - 1 - y; sy = x; break;
            default: break;
            }
            const unsigned char* from =
                source.data() + static_cast<std::size_t>(sy) * inStride + static_cast<std::size_t>(sx) * 3;
            std::memcpy(row + static_cast<std::size_t>(x) * 3, from, 3);
        }
    }
    DeleteObject(bitmap);
    return turned;
}
