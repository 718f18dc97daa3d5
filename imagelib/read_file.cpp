// _Read_File: sniffs the format, drives the reader into a top-down DIB section, and turns
// every failure into a null handle with its text in _LastError.
#include "read_file.h"

#include <png.h>

#include <cstdio>
#include <new>

#include "call_resources.h"
#include "last_error.h"
#include "rastrel.h"
#include "rastrel_error.h"
#include "read_gif.h"
#include "read_jpeg.h"
#include "read_png.h"
#include "regular_file.h"
#include "row_table.h"
#include "win_bmp_w.h"

extern "C" {
RASTREL_API char _LastError[200] = "";
}

namespace {

constexpr const char* kUnableToOpen = "Unable to Open Input File";
constexpr const char* kUnknownType = "Unknown File Type";
constexpr const char* kDibError = "Windows Error Creating DIB";
constexpr const char* kDibTooSmall = "DIB Buffer Too Small";
constexpr const char* kNoRows = "Reader Delivered No Rows";
constexpr const char* kOutOfMemory = "Out of Memory";
constexpr const char* kUnexpected = "Unexpected Failure Reading File";

unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Runs the reader protocol over an open file; throws RastrelError on every failure. The
// locals release, in reverse order, whatever a failure leaves behind.
HBITMAP decode(ImageInfo& info, FileHandle& file, const ReaderFactory& factory) {
    InfoBlocks blocks(info);
    std::unique_ptr<CReadObject> reader = factory(info);
    if (reader == nullptr) {
        throw RastrelError(kUnknownType);
    }
    reader->file = info.file;
    reader->ReadHeader(info);

    // A section of no rows cannot be made, and a negative height would turn it bottom-up.
    if (info.width <= 0 || info.height <= 0) {
        throw RastrelError(kDibError);
    }
    CWinBMPw builder(info);
    builder.WriteHeader(info);
    builder.Finish(info);

    BitmapOwner section;
    {
        ScreenDc dc;
        void* bits = nullptr;
        section.reset(
            CreateDIBSection(dc.get(), builder.bitmapInfo, DIB_RGB_COLORS, &bits, nullptr, 0));
        info.bits = static_cast<unsigned char*>(bits);
    } // the context goes back at once
    if (section.get() == nullptr) {
        throw RastrelError(kDibError);
    }
    GdiFlush();
    DIBSECTION description{};
    GetObjectA(section.get(), sizeof description, &description);

    const uint64_t stride = strideFor(info.width, info.bytesPerPixel);
    if (info.bytesPerPixel < 0 || description.dsBm.bmWidthBytes < 0 ||
        stride > static_cast<uint64_t>(description.dsBm.bmWidthBytes) ||
        description.dsBm.bmHeight < info.height) {
        throw RastrelError(kDibTooSmall);
    }
    // Both fit: the section holds them and is at most WINGDI_MAX_PIXEL_BYTES.
    info.stride = static_cast<int32_t>(stride);
    info.imageSize = static_cast<int32_t>(stride * static_cast<uint64_t>(info.height));
    info.rows = makeRowTable(info.bits, info.height, info.stride);

    if (info.progressWindow != nullptr) {
        SendMessageA(info.progressWindow, PBM_SETRANGE, 0, MAKELPARAM(0, info.height));
        SendMessageA(info.progressWindow, PBM_SETPOS, 0, 0);
    }
    int32_t rowsDone = 0;
    while (rowsDone < info.height) {
        const int32_t complete = reader->ReadRows(info);
        // A reader that stops delivering would otherwise keep this loop going for ever.
        if (complete <= rowsDone) {
            throw RastrelError(kNoRows);
        }
        rowsDone = complete;
    }
    reader->Finish(info);
    reader.reset();
    blocks.release();
    file.reset();
    info.file = nullptr;
    if (info.progressWindow != nullptr) {
        SendMessageA(info.progressWindow, PBM_SETPOS, 0, 0);
    }
    return section.release();
}

} // namespace

FileKind fileKindOf(const unsigned char signature[4]) {
    if (upper(signature[0]) == 'G' && upper(signature[1]) == 'I' && upper(signature[2]) == 'F' &&
        signature[3] == '8') {
        return FileKind::Gif;
    }
    if (signature[0] == 0xFF && signature[1] == 0xD8) {
        return FileKind::Jpeg;
    }
    if (png_sig_cmp(signature, 0, 4) == 0) {
        return FileKind::Png;
    }
    if (upper(signature[0]) == 'B' && upper(signature[1]) == 'M') {
        return FileKind::Bmp;
    }
    return FileKind::Unknown;
}

std::unique_ptr<CReadObject> makeReader(FileKind kind, ImageInfo& info) {
    switch (kind) {
    case FileKind::Gif:
        return std::make_unique<CReadGIF>(info);
    case FileKind::Jpeg:
        return std::make_unique<CReadJPEG>(info);
    case FileKind::Png:
        return std::make_unique<CReadPNG>(info);
    default:
        return nullptr;
    }
}

HBITMAP readFileWith(const char* path, HWND progressWindow, const ReaderFactory& factory) {
    ImageInfo info;
    info.fileName = path;
    info.bytesPerPixel = 3;
    info.progressWindow = progressWindow;

    // A directory, FIFO, socket or device is refused here, before anything reads from it.
    FileHandle file(openRegularFile(path));
    if (file == nullptr) {
        storeLastError(kUnableToOpen);
        return nullptr;
    }
    // A file shorter than four bytes is judged on the zeros that remain.
    unsigned char signature[4] = {0, 0, 0, 0};
    const size_t got = std::fread(signature, 1, sizeof signature, file.get());
    if (got < sizeof signature && std::ferror(file.get()) != 0) {
        storeLastError(kUnableToOpen);
        return nullptr;
    }
    std::rewind(file.get());
    info.file = file.get();

    ReaderFactory chosen = factory;
    if (!chosen) {
        const FileKind kind = fileKindOf(signature);
        if (kind == FileKind::Bmp) {
            file.reset();
            // The loader's own failure leaves _LastError as it was.
            return static_cast<HBITMAP>(
                LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        }
        if (kind == FileKind::Unknown) {
            storeLastError(kUnknownType);
            return nullptr;
        }
        chosen = [kind](ImageInfo& record) { return makeReader(kind, record); };
    }

    try {
        return decode(info, file, chosen);
    } catch (const RastrelError& error) {
        storeLastError(error.message);
    } catch (const std::bad_alloc&) {
        storeLastError(kOutOfMemory);
    } catch (...) {
        // Nothing may cross the C boundary; a reader's stray exception is still a failure.
        storeLastError(kUnexpected);
    }
    return nullptr;
}

extern "C" {

RASTREL_API HBITMAP _Read_File(const char* path, HWND progressWindow) {
    return readFileWith(path, progressWindow, nullptr);
}

RASTREL_API const char* _RastrelGetLastError(void) {
    return _LastError;
}

} // extern "C"
