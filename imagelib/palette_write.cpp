#include "palette_write.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "band_ring.h"
#include "quantizer.h"

namespace {

constexpr int64_t kBandPixels = int64_t{1} << 16;
constexpr int32_t kRingBands = 4;
constexpr int64_t kPixelsPerCountThread = int64_t{1} << 20;
constexpr int32_t kMaxCountThreads = 4;

// A quantizer that a failure left running, discarded quietly.
class QuantizerHolder {
public:
    explicit QuantizerHolder(ImageInfo& record) : info(record) {}
    QuantizerHolder(const QuantizerHolder&) = delete;
    QuantizerHolder& operator=(const QuantizerHolder&) = delete;
    ~QuantizerHolder() { discardQuantizer(info); }

private:
    ImageInfo& info;
};

// The mapping pass ends however the dither stops, so the quantizer releases its state (and
// says so) on a failed write too, as it did when the whole picture was mapped before coding.
class MappingPass {
public:
    explicit MappingPass(ImageInfo& record) : info(record) { beginPass(info, false); }
    MappingPass(const MappingPass&) = delete;
    MappingPass& operator=(const MappingPass&) = delete;
    ~MappingPass() {
        if (QuantizerState* quantizer = quantizerOf(info)) {
            quantizer->endPass(info);
        }
    }

private:
    ImageInfo& info;
};

// The first row of part k when height rows are cut into parts.
int32_t partStart(int32_t height, int32_t parts, int32_t k) {
    return static_cast<int32_t>(static_cast<int64_t>(height) * k / parts);
}

// Counts rows [first, end) of the source into cells, a band at a time through pixels.
void countRows(const BitmapRows& source, uint32_t* cells, RowBlock& pixels, int32_t bandRows,
               int32_t first, int32_t end) {
    for (int32_t y = first; y < end; y += bandRows) {
        const int32_t count = std::min(bandRows, end - y);
        source.fetch(y, count, pixels.bytes.get());
        countColorsInto(cells, pixels.rows.get(), count, source.width());
    }
}

// What one counting thread needs, made on the calling thread before it starts.
struct CountPart {
    CountPart(int32_t bandRows, uint64_t stride)
        : cells(new uint32_t[kHistogramCells]()), pixels(bandRows, stride) {}
    std::unique_ptr<uint32_t[]> cells;
    RowBlock pixels;
    std::exception_ptr failure;
};

// The counting pass over contiguous parts of the picture, one per thread; the calling thread
// counts the first part into the quantizer's own table, and any part no thread was had for.
void countColorsInThreads(const BitmapRows& source, QuantizerState& quantizer, int32_t bandRows,
                          int32_t threads) {
    const int32_t height = source.height();
    // The parts are declared first, so every worker has been joined before they go.
    std::vector<std::unique_ptr<CountPart>> parts;
    std::vector<std::jthread> workers;
    parts.reserve(static_cast<size_t>(threads));
    workers.reserve(static_cast<size_t>(threads));
    int32_t started = 1;
    for (; started < threads; ++started) {
        CountPart* part = new (std::nothrow) CountPart(bandRows, source.stride());
        if (part == nullptr) {
            break;
        }
        parts.emplace_back(part);
        const int32_t first = partStart(height, threads, started);
        const int32_t end = partStart(height, threads, started + 1);
        try {
            workers.emplace_back([&source, part, bandRows, first, end] {
                try {
                    countRows(source, part->cells.get(), part->pixels, bandRows, first, end);
                } catch (...) {
                    part->failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            parts.pop_back();
            break;
        }
    }
    RowBlock pixels(bandRows, source.stride());
    uint32_t* own = quantizer.histogramCells;
    countRows(source, own, pixels, bandRows, 0, partStart(height, threads, 1));
    countRows(source, own, pixels, bandRows, partStart(height, threads, started), height);
    for (std::jthread& worker : workers) {
        worker.join();
    }
    for (const std::unique_ptr<CountPart>& part : parts) {
        if (part->failure) {
            std::rethrow_exception(part->failure);
        }
        addCounts(quantizer, part->cells.get());
    }
}

// Fetches the band of pixels that starts at row first and dithers it into indices.
void ditherBand(ImageInfo& info, QuantizerState& quantizer, const BitmapRows& source,
                RowBlock& pixels, int32_t first, int32_t count, unsigned char* const* indices) {
    source.fetch(first, count, pixels.bytes.get());
    quantizer.processRows(info, pixels.rows.get(), indices, count);
}

// Each band dithered, then coded row by row with its progress, all on the calling thread.
void ditherAndCodeInTurn(ImageInfo& info, QuantizerState& quantizer, CWriteGIF& writer,
                         const BitmapRows& source, int32_t bandRows) {
    RowBlock pixels(bandRows, source.stride());
    RowBlock indices(bandRows, static_cast<uint64_t>(info.width));
    for (int32_t first = 0; first < info.height; first += bandRows) {
        const int32_t count = std::min(bandRows, info.height - first);
        ditherBand(info, quantizer, source, pixels, first, count, indices.rows.get());
        for (int32_t i = 0; i < count; ++i) {
            writer.codeRows(&indices.rows[i], 1);
            CWriteGIF::reportCoded(info, first + i, first + i + 1);
        }
    }
}

// The dither fills bands on the calling thread while the coder drains them on its own; the
// calling thread sends the progress of the rows the coder has finished whenever it looks.
void ditherWithCoderBehind(ImageInfo& info, QuantizerState& quantizer, CWriteGIF& writer,
                           const BitmapRows& source, const PaletteWriteShape& shape) {
    RowBlock pixels(shape.bandRows, source.stride());
    // Declared before the coder's thread, so the thread is stopped and joined before they go.
    BandRing ring(shape.bands, shape.bandRows, static_cast<size_t>(info.width));
    std::exception_ptr coderFailure;
    std::jthread coder;
    try {
        coder = std::jthread([&ring, &writer, &coderFailure](std::stop_token stop) {
            int32_t coded = 0; // rows of the band in hand
            try {
                while (BandRing::Band* band = ring.nextFull(stop)) {
                    for (coded = 0; coded < band->count; ++coded) {
                        writer.codeRows(&band->rows[coded], 1);
                    }
                    coded = 0;
                    ring.drained();
                }
            } catch (...) {
                coderFailure = std::current_exception();
                ring.giveUp(coded);
            }
        });
    } catch (const std::system_error&) {
        ditherAndCodeInTurn(info, quantizer, writer, source, shape.bandRows);
        return;
    }

    int32_t reported = 0;
    auto report = [&](int32_t coded) {
        CWriteGIF::reportCoded(info, reported, coded);
        reported = coded;
    };
    // A failure here (a fetch, a progress message) unwinds through the thread's destructor,
    // which stops the coder and waits for it.
    for (int32_t first = 0; first < info.height; first += shape.bandRows) {
        int32_t coded = 0;
        BandRing::Band* band = ring.nextEmpty(coded);
        report(coded);
        if (band == nullptr) {
            break; // the coder failed; its error ends the call
        }
        band->count = std::min(shape.bandRows, info.height - first);
        ditherBand(info, quantizer, source, pixels, first, band->count, band->rows);
        ring.fill();
    }
    ring.close();
    while (reported < info.height && !ring.drainerGaveUp()) {
        report(ring.waitDrained(reported));
    }
    coder.join();
    report(ring.waitDrained(reported));
    if (coderFailure) {
        std::rethrow_exception(coderFailure);
    }
}

} // namespace

PaletteWriteShape paletteWriteShape(int32_t width, int32_t height) {
    PaletteWriteShape shape;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    shape.bandRows =
        static_cast<int32_t>(std::clamp<int64_t>((kBandPixels + width - 1) / width, 1, height));
    const int64_t bandCount = (height + int64_t{shape.bandRows} - 1) / shape.bandRows;
    shape.bands = static_cast<int32_t>(std::min<int64_t>(kRingBands, bandCount));
    // On one processor a second thread only takes turns with the first.
    const unsigned processors = std::thread::hardware_concurrency();
    shape.coderThread = bandCount >= 2 && processors != 1;
    const int64_t counters =
        std::min<int64_t>({pixels / kPixelsPerCountThread, kMaxCountThreads,
                           processors == 0 ? int64_t{kMaxCountThreads} : int64_t{processors}});
    shape.countThreads = static_cast<int32_t>(std::max<int64_t>(counters, 1));
    return shape;
}

void writeThroughPalette(ImageInfo& info, CWriteGIF& writer, const BitmapRows& source,
                         const PaletteWriteShape& shape) {
    info.paletteSize = 256;
    QuantizerHolder running(info);
    createQuantizer(info);
    beginPass(info, true);
    countColorsInThreads(source, *quantizerOf(info), shape.bandRows,
                         std::max(shape.countThreads, 1));
    quantizerOf(info)->endPass(info);
    writer.WriteHeader(info);
    {
        MappingPass mapping(info);
        if (shape.coderThread) {
            ditherWithCoderBehind(info, *quantizerOf(info), writer, source, shape);
        } else {
            ditherAndCodeInTurn(info, *quantizerOf(info), writer, source, shape.bandRows);
        }
    }
    CWriteGIF::reportAllCoded(info, info.height);
}
