// Owners of what one call of an entry point acquires, so that every way out of the call,
// success or a thrown RastrelError, releases each thing exactly once.
#pragma once

#include <cstdio>
#include <memory>

#include "image_info.h"
#include "wingdi.h"

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// The screen's device context, held only as long as a section is being created.
class ScreenDc {
public:
    ScreenDc() : dc(GetDC(nullptr)) {}
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    ~ScreenDc() { release(); }

    HDC get() const { return dc; }
    void release() {
        if (dc != nullptr) {
            ReleaseDC(nullptr, dc);
            dc = nullptr;
        }
    }

private:
    HDC dc;
};

// A bitmap that goes back to the layer unless the call hands it to its caller.
class BitmapOwner {
public:
    explicit BitmapOwner(HBITMAP bitmap = nullptr) : handle(bitmap) {}
    BitmapOwner(const BitmapOwner&) = delete;
    BitmapOwner& operator=(const BitmapOwner&) = delete;
    ~BitmapOwner() {
        if (handle != nullptr) {
            DeleteObject(handle);
        }
    }

    HBITMAP get() const { return handle; }
    void reset(HBITMAP bitmap) {
        if (handle != nullptr) {
            DeleteObject(handle);
        }
        handle = bitmap;
    }
    HBITMAP release() {
        HBITMAP out = handle;
        handle = nullptr;
        return out;
    }

private:
    HBITMAP handle;
};

// The record's heap blocks: the row table and the palette, whoever allocated them during the
// call (new[]). Released by release() or at the end of the call, and the fields left null.
class InfoBlocks {
public:
    explicit InfoBlocks(ImageInfo& record) : info(record) {}
    InfoBlocks(const InfoBlocks&) = delete;
    InfoBlocks& operator=(const InfoBlocks&) = delete;
    ~InfoBlocks() { release(); }

    void release() {
        delete[] info.rows;
        info.rows = nullptr;
        delete[] info.paletteStore;
        info.paletteStore = nullptr;
        delete[] info.palette;
        info.palette = nullptr;
    }

private:
    ImageInfo& info;
};
