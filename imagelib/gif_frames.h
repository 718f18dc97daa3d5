// An animated GIF frame by frame, for a window that plays it: the canvas (the logical
// screen) after each frame has been drawn over what the earlier frames' disposal methods
// left, with each frame's delay and the file's loop count. Not part of librastrel's exported
// interface; the rastrel_frames static library carries it to the program.
//
// Memory stays bounded whatever the file: the file's bytes, the canvas, and for a frame that
// is to be restored to what it covered one saved copy of the area it covers; frames are
// decoded as they are shown, never kept. Work is bounded by the file's data, as _Read_File's
// GIF reader is (gif_budget.h): a canvas its data cannot cover is refused, and the frames of
// one pass may together cost at most four times what the data can cover; frames past that
// are not played.
//
// Threads: an object holds all of its own state (nothing is shared between objects or with
// _Read_File), so each object may be used from any one thread at a time, and different
// objects on different threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GifBytesSource;
class LzwDecoder;

class GifFrames {
public:
    // What happens to a frame's area before the next frame is drawn.
    enum class Disposal : std::uint8_t {
        Leave,      // none given, or "do not dispose": the frame stays
        Background, // cleared to transparent, as browsers do
        Previous,   // put back as it was before the frame was drawn
    };

    struct Frame {
        std::int32_t left = 0, top = 0, width = 0, height = 0;
        // The delay as the file gives it (hundredths of a second).
        std::int32_t fileDelay = 0;
        Disposal disposal = Disposal::Leave;
        std::int32_t transparent = -1; // the transparent index, or -1
        bool interlaced = false;
        int codeSize = 0;
        std::size_t tableAt = 0; // the colour table in use: its first byte, and its entries
        int tableEntries = 0;
        std::size_t dataAt = 0;  // the first sub-block of the LZW data
        std::size_t dataEnd = 0; // just past its terminator (or the end of the file)
    };

    // Opens the GIF at path (a plain file only; a FIFO or device is refused without waiting)
    // or held in bytes; null with the reason in error when it cannot be played.
    static std::unique_ptr<GifFrames> open(const std::string& path, std::string& error);
    static std::unique_ptr<GifFrames> fromBytes(std::vector<unsigned char> bytes,
                                                std::string& error);

    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;
    ~GifFrames();

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // The frames that will be played: those up to the trailer, the end of the file or the
    // first damaged block, within the budget, and at most 131072. At least one.
    int frameCount() const { return static_cast<int>(frames_.size()); }
    const Frame& frameInfo(int index) const { return frames_[static_cast<std::size_t>(index)]; }

    // How long frame index stays, in hundredths of a second: its delay, with 0 and 1 taken
    // as 10 as browsers do (files that ask for no delay mean "as fast as sensible").
    int delayCentiseconds(int index) const;

    // The NETSCAPE2.0 loop count: -1 when the file has none (play once), 0 for ever, n for n
    // more plays after the first.
    int loopCount() const { return loopCount_; }

    // Draws frame index (0 to frameCount() - 1) onto the canvas: from the current one on when
    // index is later, from the start otherwise. Never fails; pixels the data does not reach
    // keep what was there.
    void showFrame(int index);
    // The frame on the canvas, -1 before the first showFrame.
    int currentFrame() const { return current_; }

    // width() x height() pixels, rows of width() * 4 bytes, each pixel blue, green, red, alpha
    // (not premultiplied; QImage::Format_ARGB32 on a little-endian machine).
    const unsigned char* canvas() const { return canvas_.data(); }

private:
    GifFrames();
    // Walks the blocks, recording every frame; false with the reason in error.
    bool index(std::string& error);
    void clear(const Frame& frame);
    void draw(const Frame& frame);

    std::vector<unsigned char> bytes_;
    std::int32_t width_ = 0, height_ = 0;
    std::vector<Frame> frames_;
    int loopCount_ = -1;
    int current_ = -1;
    std::vector<unsigned char> canvas_;
    // The area under the current frame before it was drawn, when it is to be restored.
    std::vector<unsigned char> saved_;
    std::vector<unsigned char> row_;
    std::unique_ptr<GifBytesSource> source_;
    std::unique_ptr<LzwDecoder> decoder_;
};
