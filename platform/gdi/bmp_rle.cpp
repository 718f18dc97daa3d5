// BI_RLE8 and BI_RLE4 streams are pairs of bytes: a count of pixels and the index (for 4 bits,
// two indices taken in turn) to draw them in. A count of 0 makes the second byte an escape:
// 0 ends the line, 1 ends the bitmap, 2 moves the pen by the two unsigned bytes that follow,
// and 3 or more is that many pixels given one by one, padded to an even number of bytes.
#include "bmp_rle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace wingdi {

namespace {

// The stream in blocks: a byte at a time from the C library would take its lock for each.
class StreamReader {
public:
    explicit StreamReader(FILE* file) : file(file) {}

    // The next byte, or -1 at the end of the file or on a read error.
    int next() {
        if (at == end && !refill()) {
            return -1;
        }
        return *at++;
    }
    bool failed() const { return std::ferror(file) != 0; }

private:
    bool refill() {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file);
        at = buffer;
        end = buffer + got;
        return got != 0;
    }

    FILE* file;
    unsigned char buffer[16384];
    const unsigned char* at = buffer;
    const unsigned char* end = buffer;
};

// Where the stream draws: the current row's indices and the pen within the picture. The pen
// only moves forward, so a row is finished for good once it is left.
class Pen {
public:
    Pen(size_t width, size_t rows, const RleRowSink& takeRow)
        : line(width, 0), rows(rows), takeRow(takeRow) {}

    bool pastTheLastRow() const { return y >= rows; }

    // One pixel at the pen, which moves right; past the row's end it is dropped.
    void put(unsigned index) {
        if (x < line.size()) {
            line[x++] = static_cast<unsigned char>(index);
        }
    }
    void fill(size_t count, unsigned index) {
        const size_t n = std::min(count, line.size() - x);
        std::memset(line.data() + x, static_cast<int>(index), n);
        x += n;
    }
    void endLine() { moveBy(0, 1, true); }
    // From the pen's place, dx right and dy rows up the picture; a row left behind is done.
    void move(size_t dx, size_t dy) { moveBy(dx, dy, false); }
    // The rows from the pen's to the top, the ones never reached as index 0.
    void finish() {
        while (!pastTheLastRow()) {
            leaveRow();
        }
    }

private:
    void moveBy(size_t dx, size_t dy, bool toLineStart) {
        for (size_t i = 0; i < dy && !pastTheLastRow(); ++i) {
            leaveRow();
        }
        x = std::min((toLineStart ? 0 : x) + dx, line.size());
    }
    void leaveRow() {
        takeRow(y++, line.data());
        std::fill(line.begin(), line.end(), 0);
    }

    std::vector<unsigned char> line;
    size_t x = 0; // never past line.size()
    size_t y = 0;
    const size_t rows;
    const RleRowSink& takeRow;
};

// A run given pixel by pixel: count indices in bytes of their own (8 bits) or two to a byte,
// high half first (4 bits), then a byte of padding after an odd number of bytes. The pixels of
// a run cut short by the end of the file are drawn as far as they go.
bool drawAbsolute(StreamReader& in, Pen& pen, unsigned count, bool fourBits) {
    const unsigned bytes = fourBits ? (count + 1) / 2 : count;
    for (unsigned i = 0; i < bytes; ++i) {
        const int b = in.next();
        if (b < 0) {
            return false;
        }
        if (!fourBits) {
            pen.put(static_cast<unsigned>(b));
            continue;
        }
        pen.put(static_cast<unsigned>(b) >> 4);
        if (2 * i + 1 < count) {
            pen.put(static_cast<unsigned>(b) & 15);
        }
    }
    return bytes % 2 == 0 || in.next() >= 0;
}

} // namespace

bool expandRle(FILE* file, unsigned bitCount, size_t width, size_t rows,
               const RleRowSink& takeRow) {
    // Up to 16 KiB of buffer: kept off the stack of whatever thread loads the picture.
    const auto in = std::make_unique<StreamReader>(file);
    const bool fourBits = bitCount == 4;
    Pen pen(width, rows, takeRow);
    while (!pen.pastTheLastRow()) {
        const int count = in->next();
        const int value = in->next();
        if (value < 0) {
            break; // the end of the file, possibly after a lone count
        }
        if (count > 0) {
            if (fourBits) {
                for (int i = 0; i < count; ++i) {
                    pen.put(i % 2 == 0 ? static_cast<unsigned>(value) >> 4
                                       : static_cast<unsigned>(value) & 15);
                }
            } else {
                pen.fill(static_cast<size_t>(count), static_cast<unsigned>(value));
            }
            continue;
        }
        if (value == 0) {
            pen.endLine();
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            const int dx = in->next();
            const int dy = in->next();
            if (dy < 0) {
                break;
            }
            pen.move(static_cast<size_t>(dx), static_cast<size_t>(dy));
        } else if (!drawAbsolute(*in, pen, static_cast<unsigned>(value), fourBits)) {
            break;
        }
    }
    if (in->failed()) {
        return false;
    }
    pen.finish();
    return true;
}

} // namespace wingdi
