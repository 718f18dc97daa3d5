#include "gif_animation.h"

#include "dib_info.h"
#include "gif_frames.h"


HBITMAP canvasBitmap(const GifFrames& frames, QColor background) {
    const int width = frames.width();
    const int height = frames.height();
    BITMAPINFO info = topDownInfo(width, height, 24);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        return nullptr;
    }
    const std::size_t stride = stride24(width);
    const int back[3] = {background.blue(), background.green(), background.red()};
    const unsigned char* canvas = frames.canvas();
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<unsigned char*>(bits) + static_cast<std::size_t>(y) * stride;
        const unsigned char* from = canvas + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, from += 4, row += 3) {
            const int alpha = from[3];
            for (int c = 0; c < 3; ++c)
                row[c] = static_cast<unsigned char>((from[c] * alpha + back[c] * (255 - alpha) + 127) / 255);
        }
    }
    return bitmap;
}

GifAnimation::GifAnimation(std::function<void(HBITMAP)> show, QObject* parent)
    : QObject(parent), show_(std::move(show)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { next(); });
}

GifAnimation::~GifAnimation() = default;

void GifAnimation::start(std::shared_ptr<GifFrames> frames, QColor background) {
    stop();
    if (!frames || frames->frameCount() < 2)
        return;
    frames_ = std::move(frames);
    background_ = background;
    const int loops = frames_->loopCount();
    playsLeft_ = loops < 0 ? 0 : loops == 0 ? -1 : loops;
    frames_->showFrame(0);
    // The first frame as the player draws it, so all of them share its background.
    if (HBITMAP bitmap = canvasBitmap(*frames_, background_))
        show_(bitmap);
    timer_.start(frames_->delayCentiseconds(0) * 10);
}

void GifAnimation::stop() {
    timer_.stop();
    frames_.reset();
}

int GifAnimation::frame() const {
    return frames_ ? frames_->currentFrame() : -1;
}

void GifAnimation::next() {
    if (!frames_)
        return;
    int index = frames_->currentFrame() + 1;
    if (index >= frames_->frameCount()) {
        if (playsLeft_ == 0) {
            stop(); // played as often as the file asks; the last frame stays
            return;
        }
        if (playsLeft_ > 0)
            --playsLeft_;
        index = 0;
    }
    frames_->showFrame(index);
    if (HBITMAP bitmap = canvasBitmap(*frames_, background_))
        show_(bitmap);
    timer_.start(frames_->delayCentiseconds(index) * 10);
}
