// _Write_File: fetches a bitmap's pixels as 24-bit top-down rows, reduces them to a palette when
// the writer wants indices, and drives the writer chosen by the file name's last three letters.
// The JPEG writer takes the rows a band at a time through one small block, the GIF writer
// fetches bands of its own for each of the quantizer's passes, and the BMP and PNG writers get
// the whole picture. Every failure becomes 0 with its text in _LastError; the locals release
// what the call holds.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "bitmap_rows.h"
#include "call_resources.h"
#include "image_info.h"
#include "last_error.h"
#include "palette_write.h"
#include "rastrel.h"
#include "rastrel_error.h"
#include "row_table.h"
#include "write_bmp.h"
#include "write_gif.h"
#include "write_jpeg.h"
#include "write_object.h"
#include "write_png.h"

namespace {

constexpr const char* kOutOfMemory = "Out of Memory";
constexpr const char* kUnexpected = "Unexpected Failure Writing File";

// The 24-bit request may be three times the size of an 8-bit bitmap of the layer.
constexpr uint64_t kMaxWriteBytes = 3 * kMaxPixelBytes;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The output stream. Closing is part of writing: the last buffered bytes go out then, so a
// failed close is a failed write.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }

    void open(const char* name) {
        file = std::fopen(name, "wb");
        if (file == nullptr) {
            throw RastrelError("File Open Error");
        }
    }
    FILE* get() const { return file; }
    void close() {
        FILE* closing = file;
        file = nullptr;
        if (std::fclose(closing) != 0) {
            throw RastrelError("File Write Error");
        }
    }

private:
    FILE* file = nullptr;
};

// The palette the quantizer hands to the record, released at the end of the call.
class PaletteBlocks {
public:
    explicit PaletteBlocks(ImageInfo& record) : info(record) {}
    PaletteBlocks(const PaletteBlocks&) = delete;
    PaletteBlocks& operator=(const PaletteBlocks&) = delete;
    ~PaletteBlocks() {
        delete[] info.paletteStore;
        info.paletteStore = nullptr;
        delete[] info.palette;
        info.palette = nullptr;
    }

private:
    ImageInfo& info;
};

// The whole picture is fetched into one fresh block, so a big one comes from the layer's
// pixel memory: far fewer page faults to fill it than plain heap memory.
struct PixelBlockFree {
    void operator()(unsigned char* bytes) const { FreePixelBlock(bytes); }
};

struct PixelBlock {
    std::unique_ptr<unsigned char[], PixelBlockFree> bytes;
    std::unique_ptr<unsigned char*[]> rows;
};

PixelBlock allocateRows(int32_t count, uint64_t rowBytes) {
    PixelBlock block;
    block.bytes.reset(static_cast<unsigned char*>(
        AllocPixelBlock(static_cast<size_t>(rowBytes * static_cast<uint64_t>(count)))));
    if (block.bytes == nullptr) {
        throw RastrelError(kOutOfMemory);
    }
    block.rows.reset(makeRowTable(block.bytes.get(), count, static_cast<int32_t>(rowBytes)));
    return block;
}

template <typename Writer> std::unique_ptr<CWriteObject> construct(ImageInfo& info) {
    std::unique_ptr<CWriteObject> writer(new (std::nothrow) Writer(info));
    if (writer == nullptr) {
        throw RastrelError("Error Initializing Write Object");
    }
    return writer;
}

// The writer named by the last three characters of the name, letter case ignored.
std::unique_ptr<CWriteObject> makeWriter(const char* fileName, ImageInfo& info) {
    const size_t length = fileName == nullptr ? 0 : std::strlen(fileName);
    if (length < 3) {
        throw RastrelError("Unrecognized File Extension");
    }
    char tail[4] = {upper(fileName[length - 3]), upper(fileName[length - 2]),
                    upper(fileName[length - 1]), '\0'};
    if (std::strcmp(tail, "JPG") == 0) {
        return construct<CWriteJPEG>(info);
    }
    if (std::strcmp(tail, "GIF") == 0) {
        return construct<CWriteGIF>(info);
    }
    if (std::strcmp(tail, "PNG") == 0) {
        return construct<CWritePNG>(info);
    }
    if (std::strcmp(tail, "BMP") == 0) {
        return construct<CWriteBMP>(info);
    }
    throw RastrelError("Unrecognized File Extension");
}

// libjpeg works in rows of 16 at its default sampling; a band of 16 picture rows stays in
// the processor's cache from the fetch to the encoder.
constexpr int32_t kJpegBandRows = 16;

// The JPEG writer copies every row it is given, so its rows come a band at a time. The BMP
// writer goes bottom-up, and libpng's time is all in its compression: they get the whole
// picture.
bool takesBands(const CWriteObject& writer) {
    return dynamic_cast<const CWriteJPEG*>(&writer) != nullptr;
}

void openOutput(OutputFile& output, CWriteObject& writer, ImageInfo& info, const char* fileName) {
    output.open(fileName);
    writer.file = output.get();
    info.file = output.get();
}

void writeFile(ImageInfo& info, const char* fileName, int32_t quality, HBITMAP bitmap) {
    BITMAP description;
    if (GetObjectA(bitmap, sizeof(BITMAP), &description) == 0) {
        throw RastrelError("Invalid Bitmap Handle");
    }

    ScreenDc screen;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256]; // room for a table, should the query return one
    } format{};
    format.header.biSize = sizeof(BITMAPINFOHEADER);
    format.header.biBitCount = 0;
    if (GetDIBits(screen.get(), bitmap, 0, 0, nullptr, reinterpret_cast<BITMAPINFO*>(&format),
                  DIB_RGB_COLORS) == 0) {
        throw RastrelError("Error Getting BMP Information");
    }
    // A top-down bitmap reports a negative height; its rows are fetched top-down all the same.
    const int64_t height = format.header.biHeight < 0
                               ? -static_cast<int64_t>(format.header.biHeight)
                               : format.header.biHeight;
    if (format.header.biWidth <= 0 || height <= 0 || height > INT32_MAX) {
        throw RastrelError("Error Getting BMP Information");
    }
    info.width = format.header.biWidth;
    info.height = static_cast<int32_t>(height);
    info.indexed = false;
    info.bytesPerPixel = 3;
    info.bitsPerSample = 8;
    info.quantizer = nullptr;
    info.paletteStore = nullptr;
    info.palette = nullptr;
    info.bits = nullptr;
    info.rows = nullptr;

    if (info.progressWindow != nullptr) {
        SendMessageA(info.progressWindow, PBM_SETRANGE, 0, MAKELPARAM(0, info.height));
        SendMessageA(info.progressWindow, PBM_SETPOS, 0, 0);
        SendMessageA(info.progressWindow, PBM_SETSTEP, 1, 0);
        info.readProgress = 0;
        info.writeProgress = 0;
    }

    PaletteBlocks palette(info);
    OutputFile output; // declared before the writer, so the writer goes first
    std::unique_ptr<CWriteObject> writer = makeWriter(fileName, info);
    writer->quality = quality;

    const BitmapRows source(screen.get(), bitmap, info.width, info.height);
    const uint64_t stride = source.stride();
    if (stride > INT32_MAX || stride * static_cast<uint64_t>(info.height) > kMaxWriteBytes) {
        throw RastrelError(kOutOfMemory);
    }
    info.stride = static_cast<int32_t>(stride);
    // Only the GIF writer asks for palette indices.
    auto* gif = dynamic_cast<CWriteGIF*>(writer.get());

    if (gif != nullptr && info.indexed) {
        // The rows are fetched a band at a time for each pass of the quantizer. One row is
        // fetched first, so a bitmap that cannot be read leaves no file behind.
        RowBlock probe(1, stride);
        source.fetch(0, 1, probe.bytes.get());
        openOutput(output, *writer, info, fileName);
        OutputDebugStringA(fileName);
        writeThroughPalette(info, *gif, source, paletteWriteShape(info.width, info.height));
        writer->Finish(info);
    } else if (takesBands(*writer)) {
        BandedRows bands(source, kJpegBandRows);
        info.bits = bands.bits();
        info.rows = bands.rows();
        int32_t fetched = bands.fetch(0); // before the file is opened, as above
        openOutput(output, *writer, info, fileName);
        writer->WriteHeader(info);
        writer->WriteRows(info, fetched);
        while (fetched < info.height) {
            fetched += bands.fetch(fetched);
            writer->WriteRows(info, fetched);
        }
        writer->Finish(info);
        info.bits = nullptr;
        info.rows = nullptr;
    } else {
        PixelBlock pixels = allocateRows(info.height, stride);
        info.bits = pixels.bytes.get();
        info.rows = pixels.rows.get();
        source.fetch(0, info.height, info.bits);
        openOutput(output, *writer, info, fileName);
        writer->WriteHeader(info);
        writer->WriteRows(info, info.height);
        writer->Finish(info);
        info.bits = nullptr;
        info.rows = nullptr;
    }
    screen.release();
    writer.reset();
    info.file = nullptr;
    output.close();

    if (info.progressWindow != nullptr) {
        SendMessageA(info.progressWindow, PBM_SETPOS, 0, 0);
    }
}

} // namespace

extern "C" RASTREL_API int32_t _Write_File(const char* fileName, int32_t quality, HBITMAP bitmap,
                                           HWND progressWindow) {
    ImageInfo info;
    info.progressWindow = progressWindow;
    try {
        writeFile(info, fileName, quality, bitmap);
        return 1;
    } catch (const RastrelError& error) {
        storeLastError(error.message);
    } catch (const std::bad_alloc&) {
        storeLastError(kOutOfMemory);
    } catch (...) {
        storeLastError(kUnexpected);
    }
    return 0;
}
