#include "gif_frames.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "call_resources.h"
#include "gif_budget.h"
#include "image_info.h"
#include "lzw_decoder.h"
#include "regular_file.h"

namespace {

constexpr unsigned char kTrailer = 0x3B;
constexpr unsigned char kExtensionIntroducer = 0x21;
constexpr unsigned char kImageSeparator = 0x2C;
constexpr unsigned char kGraphicControl = 0xF9;
constexpr unsigned char kApplication = 0xFF;

// One pass may spend this many times what its data can cover: a frame costs its area to draw,
// once more to clear or twice more to save and put back, and no real file's frames together
// cover more than their data can.
constexpr std::uint64_t kPassWeight = 4;

// The frames recorded at most (some 9 MB of records): a file of tiny frames could otherwise
// make the records several times its own size. At 10 hundredths a frame it plays 3.6 hours.
constexpr std::size_t kMaxFrames = std::size_t{1} << 17;

// What starting a frame costs whatever its size, in the same units (the decoder's tables are
// reset, about as long as drawing a thousand pixels), so a file of countless empty frames
// pays for them too.
constexpr std::uint64_t kFrameOverhead = 1024;

unsigned littleEndian16(const unsigned char* p) {
    return p[0] | static_cast<unsigned>(p[1]) << 8;
}

// The display row of the r-th row an interlaced image stores: the rows of every eighth from
// 0, every eighth from 4, every fourth from 2, then every second from 1.
std::int32_t interlacedRow(std::int32_t r, std::int32_t height) {
    const std::int32_t pass1 = (height + 7) / 8;
    if (r < pass1) {
        return 8 * r;
    }
    r -= pass1;
    const std::int32_t pass2 = (height + 3) / 8;
    if (r < pass2) {
        return 4 + 8 * r;
    }
    r -= pass2;
    const std::int32_t pass3 = (height + 1) / 4;
    if (r < pass3) {
        return 2 + 4 * r;
    }
    return 1 + 2 * (r - pass3);
}

} // namespace

// The LZW data of one frame, read from the file's bytes. A sub-block cut short by the end
// of the file reads as zeros, as _Read_File's reader has it; past the end the data is over.
class GifBytesSource : public LzwDataSource {
public:
    explicit GifBytesSource(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

    void startAt(std::size_t at, std::size_t end) {
        position_ = at;
        end_ = end;
    }

    int readSubBlock(unsigned char* dest) override {
        if (position_ >= bytes_.size()) {
            return 0;
        }
        const int n = bytes_[position_++];
        const std::size_t present = std::min<std::size_t>(n, bytes_.size() - position_);
        std::memcpy(dest, bytes_.data() + position_, present);
        std::memset(dest + present, 0, static_cast<std::size_t>(n) - present);
        position_ += present;
        return n;
    }

    void skipSubBlocks() override { position_ = end_; }

private:
    const std::vector<unsigned char>& bytes_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
};

GifFrames::GifFrames() = default;

GifFrames::~GifFrames() = default;

std::unique_ptr<GifFrames> GifFrames::open(const std::string& path, std::string& error) {
    const FileHandle file(openRegularFile(path.c_str()));
    if (file == nullptr) {
        error = "Unable to Open Input File";
        return nullptr;
    }
    struct stat status {};
    if (fstat(fileno(file.get()), &status) != 0 || status.st_size < 0) {
        error = "Unable to Open Input File";
        return nullptr;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaxPixelBytes) {
        error = "GIF Image Too Large";
        return nullptr;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
    // A file that shrank while it was read is taken as far as it goes.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    if (std::ferror(file.get()) != 0) {
        error = "File Read Error";
        return nullptr;
    }
    return fromBytes(std::move(bytes), error);
}

std::unique_ptr<GifFrames> GifFrames::fromBytes(std::vector<unsigned char> bytes,
                                                std::string& error) {
    std::unique_ptr<GifFrames> frames(new GifFrames());
    frames->bytes_ = std::move(bytes);
    if (!frames->index(error)) {
        return nullptr;
    }
    frames->source_ = std::make_unique<GifBytesSource>(frames->bytes_);
    frames->decoder_ = std::make_unique<LzwDecoder>(*frames->source_);
    return frames;
}

bool GifFrames::index(std::string& error) {
    const std::vector<unsigned char>& b = bytes_;
    const std::size_t size = b.size();
    if (size < 13 || std::memcmp(b.data(), "GIF8", 4) != 0) {
        error = "Unable to read file";
        return false;
    }
    width_ = static_cast<std::int32_t>(littleEndian16(&b[6]));
    height_ = static_cast<std::int32_t>(littleEndian16(&b[8]));
    std::size_t at = 13;
    std::size_t globalAt = 0;
    int globalEntries = 0;
    if (b[10] & 0x80) {
        globalEntries = 2 << (b[10] & 7);
        globalAt = at;
        at += static_cast<std::size_t>(globalEntries) * 3;
    }

    // Walks sub-blocks from p to just past their terminator, or to the end of the file;
    // returns their data's length.
    auto skipBlocks = [&](std::size_t& p) {
        std::uint64_t data = 0;
        while (p < size) {
            const unsigned n = b[p++];
            if (n == 0) {
                break;
            }
            data += n;
            p += std::min<std::size_t>(n, size - p);
        }
        return data;
    };

    Frame pending; // what the last graphic control extension said
    std::uint64_t totalData = 0;
    // A frame only begins once its descriptor, colour table and code size are whole.
    while (at < size && frames_.size() < kMaxFrames) {
        const unsigned char introducer = b[at++];
        if (introducer == kTrailer) {
            break;
        }
        if (introducer == kExtensionIntroducer) {
            if (at >= size) {
                break;
            }
            const unsigned char label = b[at++];
            if (label == kGraphicControl && at + 5 <= size && b[at] >= 4) {
                const unsigned char packed = b[at + 1];
                const unsigned method = (packed >> 2) & 7;
                pending.disposal = method == 2   ? Disposal::Background
                                   : method == 3 ? Disposal::Previous
                                                 : Disposal::Leave;
                pending.fileDelay = static_cast<std::int32_t>(littleEndian16(&b[at + 2]));
                pending.transparent = (packed & 1) ? b[at + 4] : -1;
            } else if (label == kApplication && at + 12 <= size && b[at] == 11 &&
                       (std::memcmp(&b[at + 1], "NETSCAPE2.0", 11) == 0 ||
                        std::memcmp(&b[at + 1], "ANIMEXTS1.0", 11) == 0)) {
                const std::size_t sub = at + 12;
                if (sub + 4 <= size && b[sub] >= 3 && (b[sub + 1] & 7) == 1) {
                    loopCount_ = static_cast<int>(littleEndian16(&b[sub + 2]));
                }
            }
            skipBlocks(at);
            continue;
        }
        if (introducer != kImageSeparator) {
            continue; // a stray byte between blocks
        }
        if (at + 9 > size) {
            break;
        }
        Frame frame = pending;
        pending = Frame{};
        frame.left = static_cast<std::int32_t>(littleEndian16(&b[at]));
        frame.top = static_cast<std::int32_t>(littleEndian16(&b[at + 2]));
        frame.width = static_cast<std::int32_t>(littleEndian16(&b[at + 4]));
        frame.height = static_cast<std::int32_t>(littleEndian16(&b[at + 6]));
        const unsigned char flags = b[at + 8];
        frame.interlaced = (flags & 0x40) != 0;
        at += 9;
        frame.tableAt = globalAt;
        frame.tableEntries = globalEntries;
        if (flags & 0x80) {
            frame.tableEntries = 2 << (flags & 7);
            frame.tableAt = at;
            at += static_cast<std::size_t>(frame.tableEntries) * 3;
        }
        if (at >= size) {
            break;
        }
        frame.codeSize = b[at++];
        if (frame.codeSize < 2 || frame.codeSize > 11) {
            break; // as browsers do, the animation ends before a frame it cannot decode
        }
        frame.dataAt = at;
        totalData += skipBlocks(at);
        frame.dataEnd = at;
        frames_.push_back(frame);
    }
    if (frames_.empty()) {
        error = "No Gif Image Found in File";
        return false;
    }

    // A file whose screen says nothing takes the first frame's extent.
    if (width_ == 0 || height_ == 0) {
        width_ = frames_[0].left + frames_[0].width;
        height_ = frames_[0].top + frames_[0].height;
    }
    const std::uint64_t canvasPixels =
        static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
    if (canvasPixels == 0) {
        error = "No Gif Image Found in File";
        return false;
    }
    if (canvasPixels * 4 > kMaxPixelBytes) {
        error = "GIF Image Too Large";
        return false;
    }
    const std::uint64_t coverable = gifCoverablePixels(totalData);
    if (canvasPixels > coverable) {
        error = kGifTooComplex;
        return false;
    }

    // The frames of one pass within the budget; the first always fits, being at most the
    // canvas at a weight of three.
    const std::uint64_t allowance = kPassWeight * coverable;
    std::uint64_t spent = 0;
    std::size_t kept = 0;
    for (const Frame& frame : frames_) {
        const std::int64_t w = std::max<std::int64_t>(
            0, std::min<std::int64_t>(frame.left + frame.width, width_) - frame.left);
        const std::int64_t h = std::max<std::int64_t>(
            0, std::min<std::int64_t>(frame.top + frame.height, height_) - frame.top);
        const std::uint64_t weight = frame.disposal == Disposal::Previous     ? 3
                                     : frame.disposal == Disposal::Background ? 2
                                                                              : 1;
        spent += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * weight +
                 kFrameOverhead;
        if (spent > allowance && kept > 0) {
            break;
        }
        ++kept;
    }
    frames_.resize(kept);

    canvas_.assign(static_cast<std::size_t>(canvasPixels) * 4, 0);
    return true;
}

int GifFrames::delayCentiseconds(int index) const {
    const int delay = frameInfo(index).fileDelay;
    return delay <= 1 ? 10 : delay;
}

void GifFrames::showFrame(int index) {
    if (index < 0 || index >= frameCount()) {
        return;
    }
    if (index <= current_) {
        std::fill(canvas_.begin(), canvas_.end(), 0);
        current_ = -1;
    }
    while (current_ < index) {
        if (current_ >= 0) {
            clear(frames_[static_cast<std::size_t>(current_)]);
        }
        ++current_;
        draw(frames_[static_cast<std::size_t>(current_)]);
    }
}

// Undoes frame's drawing as its disposal method says, before the next frame is drawn.
void GifFrames::clear(const Frame& frame) {
    if (frame.disposal == Disposal::Leave) {
        return;
    }
    const std::int32_t x0 = std::min(frame.left, width_);
    const std::int32_t x1 = std::min(frame.left + frame.width, width_);
    const std::int32_t y0 = std::min(frame.top, height_);
    const std::int32_t y1 = std::min(frame.top + frame.height, height_);
    const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * 4;
    for (std::int32_t y = y0; y < y1; ++y) {
        unsigned char* row =
            canvas_.data() + (static_cast<std::size_t>(y) * width_ + x0) * 4;
        if (frame.disposal == Disposal::Background) {
            std::memset(row, 0, rowBytes);
        } else {
            std::memcpy(row, saved_.data() + static_cast<std::size_t>(y - y0) * rowBytes,
                        rowBytes);
        }
    }
}

void GifFrames::draw(const Frame& frame) {
    const std::int32_t x0 = std::min(frame.left, width_);
    const std::int32_t x1 = std::min(frame.left + frame.width, width_);
    const std::int32_t y0 = std::min(frame.top, height_);
    const std::int32_t y1 = std::min(frame.top + frame.height, height_);
    const std::size_t areaRow = static_cast<std::size_t>(x1 - x0) * 4;
    if (frame.disposal == Disposal::Previous) {
        saved_.resize(areaRow * static_cast<std::size_t>(y1 - y0));
        for (std::int32_t y = y0; y < y1; ++y) {
            std::memcpy(saved_.data() + static_cast<std::size_t>(y - y0) * areaRow,
                        canvas_.data() + (static_cast<std::size_t>(y) * width_ + x0) * 4,
                        areaRow);
        }
    }

    // Colours the table does not hold are opaque black.
    unsigned char colours[256][4];
    for (int i = 0; i < 256; ++i) {
        colours[i][0] = colours[i][1] = colours[i][2] = 0;
        colours[i][3] = 255;
    }
    const int entries = std::min(frame.tableEntries, 256);
    for (int i = 0; i < entries; ++i) {
        const std::size_t at = frame.tableAt + static_cast<std::size_t>(i) * 3;
        if (at + 3 > bytes_.size()) {
            break;
        }
        colours[i][0] = bytes_[at + 2];
        colours[i][1] = bytes_[at + 1];
        colours[i][2] = bytes_[at];
    }

    if (frame.width == 0 || frame.height == 0) {
        return;
    }
    source_->startAt(frame.dataAt, frame.dataEnd);
    decoder_->start(frame.codeSize);
    row_.resize(static_cast<std::size_t>(frame.width));
    const std::int32_t visible = x1 - x0;
    // The decoder's work follows the data: once it is over the rest of the frame stays as it was.
    for (std::int32_t r = 0; r < frame.height && !decoder_->finished(); ++r) {
        const std::size_t real = decoder_->decode(row_.data(), row_.size());
        const std::int32_t y =
            frame.top + (frame.interlaced ? interlacedRow(r, frame.height) : r);
        if (y >= height_) {
            continue;
        }
        const std::int32_t drawn =
            static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(visible), real));
        unsigned char* out = canvas_.data() + (static_cast<std::size_t>(y) * width_ + x0) * 4;
        for (std::int32_t x = 0; x < drawn; ++x, out += 4) {
            const unsigned char index = row_[static_cast<std::size_t>(x)];
            if (index != frame.transparent) {
                std::memcpy(out, colours[index], 4);
            }
        }
    }
}
