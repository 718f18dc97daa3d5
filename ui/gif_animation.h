// GifAnimation: plays an animated GIF in the picture view, each frame after its own delay and
// drawn over what the earlier frames' disposal left (the library's GifFrames), as often as the
// file's loop count says. Frames are drawn as they come, never kept: the memory is the file,
// the canvas and the one bitmap on view. Transparent pixels show the view's background.
#pragma once

#include "wingdi.h"

#include <QColor>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class GifFrames;

class GifAnimation : public QObject {
    Q_OBJECT

public:
    // `show` takes each frame's bitmap over.
    explicit GifAnimation(std::function<void(HBITMAP)> show, QObject* parent = nullptr);
    ~GifAnimation() override;

    // Plays `frames` from its first frame, over `background`; nothing for a still picture.
    // Replaces any animation playing.
    void start(std::shared_ptr<GifFrames> frames, QColor background);
    void stop();
    bool playing() const { return frames_ != nullptr; }
    // The frame on view, -1 when none is playing.
    int frame() const;

private:
    void next();

    std::function<void(HBITMAP)> show_;
    std::shared_ptr<GifFrames> frames_;
    QColor background_;
    int playsLeft_ = 0; // further plays after this one; -1 for ever
    QTimer timer_;
};

// The frame on `frames`' canvas as a 24-bit top-down section, transparent pixels blended over
// `background`; null when there is no memory for it.
HBITMAP canvasBitmap(const GifFrames& frames, QColor background);
