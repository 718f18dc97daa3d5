// Bitmap handles: every handle given out is recorded, so a stale or foreign one is refused
// instead of being dereferenced.
#include "gdi_objects.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace wingdi {

namespace {

// Maps each handle, which is the address of its Bitmap, to a shared owner. lock must be held for
// every access to live.
struct BitmapRegistry {
    std::mutex lock;
    std::unordered_map<const void*, std::shared_ptr<Bitmap>> live;
};

BitmapRegistry& registry() {
    // Built on first use, which C++ makes thread-safe, so it does not depend on the order in which
    // static objects are initialised.
    static BitmapRegistry instance;
    return instance;
}

} // namespace

Bitmap::~Bitmap() {
    // The pixels must go back to the allocator they came from, hence the flag recorded by
    // makeBitmap.
    if (bitsFromMalloc) {
        std::free(bits);
    } else {
        FreePixelBlock(bits);
    }
}

uint64_t dibStride(int64_t width, int64_t bitCount) {
    if (width <= 0 || bitCount <= 0 || width > INT32_MAX || bitCount > 32) {
        return 0;
    }
    // At most 2^31 * 32 bits: far inside 64 bits.
    const uint64_t rowBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount);
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 4 words or 16
    // bytes, one of them padding.
    return (rowBits + 31) / 32 * 4;
}

std::unique_ptr<Bitmap> makeBitmap(LONG width, LONG height, WORD bitCount, unsigned char* pixels) {
    // Widened before the sign is changed, because the lowest LONG has no positive counterpart in
    // 32 bits.
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    const uint64_t stride = dibStride(width, bitCount);
    // dibStride gives 0 for a negative width, so that is refused here, while a negative height
    // only selects top-down.
    if (stride == 0 || rows == 0) {
        return nullptr;
    }
    // stride < 2^33 and rows <= 2^31, so the product cannot wrap.
    const uint64_t pixelBytes = stride * static_cast<uint64_t>(rows);
    if (pixelBytes > WINGDI_MAX_PIXEL_BYTES) {
        return nullptr;
    }
    auto bitmap = std::make_unique<Bitmap>();
    // Given pixels change owner from here on. They cannot fail the null test below, so no null
    // return happens after they are taken over.
    bitmap->bitsFromMalloc = pixels != nullptr;
    bitmap->bits =
        pixels != nullptr
            ? pixels
            : static_cast<unsigned char*>(AllocPixelBlock(static_cast<size_t>(pixelBytes)));
    if (bitmap->bits == nullptr) {
        return nullptr;
    }
    bitmap->width = width;
    bitmap->height = static_cast<LONG>(rows);
    bitmap->topDown = height < 0;
    bitmap->bitCount = bitCount;
    bitmap->stride = static_cast<size_t>(stride);
    return bitmap;
}

HBITMAP registerBitmap(std::unique_ptr<Bitmap> bitmap) {
    if (bitmap == nullptr) {
        return nullptr;
    }
    auto& r = registry();
    const std::lock_guard guard(r.lock);
    // Read before the move below, which leaves bitmap empty.
    const void* handle = bitmap.get();
    r.live.emplace(handle, std::shared_ptr<Bitmap>(std::move(bitmap)));
    return static_cast<HBITMAP>(const_cast<void*>(handle));
}

// The shared pointer is copied under the lock, so a DeleteObject on another thread drops the
// registry's share but not the caller's.
std::shared_ptr<Bitmap> findBitmap(const void* handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    auto& r = registry();
    const std::lock_guard guard(r.lock);
    const auto found = r.live.find(handle);
    return found == r.live.end() ? nullptr : found->second;
}

// Counts registered handles: a bitmap already deleted but still held by a findBitmap caller is not
// included.
size_t liveBitmaps() {
    auto& r = registry();
    const std::lock_guard guard(r.lock);
    return r.live.size();
}

} // namespace wingdi

using wingdi::Bitmap;

extern "C" {

WINGDI_API BOOL DeleteObject(HGDIOBJ object) {
    // Declared outside the locked block, so if this is the last owner the pixels are freed after
    // the lock is released.
    std::shared_ptr<Bitmap> doomed;
    {
        auto& r = wingdi::registry();
        const std::lock_guard guard(r.lock);
        const auto found = r.live.find(object);
        // Null, unknown and already deleted handles end here, since registerBitmap never records a
        // null one.
        if (found == r.live.end()) {
            return FALSE;
        }
        doomed = std::move(found->second);
        r.live.erase(found);
    }
    return TRUE; // the pixels go when the last user lets go of them
}

WINGDI_API int GetObjectA(HGDIOBJ object, int size, void* out) {
    const auto bitmap = wingdi::findBitmap(object);
    if (bitmap == nullptr) {
        return 0;
    }
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = bitmap->width;
    bm.bmHeight = bitmap->height;
    bm.bmWidthBytes = static_cast<LONG>(bitmap->stride);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = bitmap->bitCount;
    bm.bmBits = bitmap->dibSection ? bitmap->bits : nullptr;

    const int needed = bitmap->dibSection ? static_cast<int>(sizeof(DIBSECTION))
                                          : static_cast<int>(sizeof(BITMAP));
    // A null buffer asks for the size to allocate, which is larger for a DIB section.
    if (out == nullptr) {
        return needed;
    }
    // A DIB section whose caller has room for a BITMAP but not for a DIBSECTION falls through to
    // the plain form below.
    if (bitmap->dibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = bitmap->width;
        // Bitmap keeps its row count positive, so the sign is put back here: 480 top-down rows are
        // reported as -480.
        ds.dsBmih.biHeight = bitmap->topDown ? -bitmap->height : bitmap->height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = bitmap->bitCount;
        ds.dsBmih.biCompression = BI_RGB;
        ds.dsBmih.biSizeImage = static_cast<DWORD>(bitmap->stride * bitmap->height);
        ds.dsBmih.biClrUsed = bitmap->colorsUsed;
        std::memcpy(out, &ds, sizeof ds);
        return static_cast<int>(sizeof ds);
    }
    if (size >= static_cast<int>(sizeof(BITMAP))) {
        std::memcpy(out, &bm, sizeof bm);
        return static_cast<int>(sizeof bm);
    }
    // Too small a buffer is left untouched rather than partly filled.
    return 0;
}

// The process handle is ignored: the counts are this layer's own, and flags other than these two
// give 0.
WINGDI_API DWORD GetGuiResources(HANDLE, DWORD flags) {
    switch (flags) {
    case GR_GDIOBJECTS:
        return static_cast<DWORD>(wingdi::liveBitmaps());
    case GR_USEROBJECTS:
        return static_cast<DWORD>(wingdi::liveWindows());
    default:
        return 0;
    }
}

// Drawing here is never batched, so there is nothing to flush.
WINGDI_API BOOL GdiFlush(void) {
    return TRUE;
}

} // extern "C"
