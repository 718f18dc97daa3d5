#include "picture_decoder.h"

#include "exif_orientation.h"
#include "gif_frames.h"
#include "rastrel.h"

#include <QMetaObject>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>

std::mutex& rastrelReadLock() {
    static std::mutex lock;
    return lock;
}

namespace {
// A picture on its way to the window's thread, its bitmap freed unless taken.
class HeldPicture {
public:
    explicit HeldPicture(PictureDecoder::Decoded picture) : picture_(std::move(picture)) {}
    ~HeldPicture() {
        if (picture_.bitmap)
            DeleteObject(picture_.bitmap);
    }
    HeldPicture(const HeldPicture&) = delete;
    HeldPicture& operator=(const HeldPicture&) = delete;
    PictureDecoder::Decoded take() { return std::exchange(picture_, {}); }

private:
    PictureDecoder::Decoded picture_;
};

// The frames of an animated GIF open at `fd`; null for a still picture or any other file.
std::shared_ptr<GifFrames> animationOf(int fd) {
    unsigned char head[4] = {};
    if (::pread(fd, head, sizeof head, 0) != 4 || std::memcmp(head, "GIF8", 4) != 0)
        return nullptr;
    std::string error;
    std::unique_ptr<GifFrames> frames =
        GifFrames::open("/proc/self/fd/" + std::to_string(fd), error);
    if (!frames || frames->frameCount() < 2)
        return nullptr;
    return std::shared_ptr<GifFrames>(std::move(frames));
}

// Reads the file open at `fd` through its descriptor's name: the very file that was opened
// and checked, whatever has been put at its path since.
HBITMAP readOpened(int fd, std::string& error) {
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    const std::lock_guard guard(rastrelReadLock());
    HBITMAP bitmap = _Read_File(opened.c_str(), nullptr);
    if (!bitmap)
        error = _RastrelGetLastError();
    return bitmap;
}
} // namespace

PictureDecoder::PictureDecoder(Delivery deliver, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)), worker_([this] { run(); }) {}

PictureDecoder::~PictureDecoder() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
        drop(showJob_);
        drop(aheadJob_);
    }
    wake_.notify_all();
    worker_.join();
    if (ahead_.bitmap)
        DeleteObject(ahead_.bitmap);
}

void PictureDecoder::drop(std::optional<Job>& job) {
    if (job)
        ::close(job->fd);
    job.reset();
}

std::uint64_t PictureDecoder::show(int fd, const std::string& key) {
    {
        const std::lock_guard guard(lock_);
        drop(showJob_);
        showJob_ = Job{fd, key, ++ticket_};
    }
    wake_.notify_all();
    return ticket_;
}

void PictureDecoder::ahead(int fd, const std::string& key) {
    {
        const std::lock_guard guard(lock_);
        if (aheadKey_ == key && ahead_.bitmap) {
            ::close(fd); // decoded already
            return;
        }
        drop(aheadJob_);
        aheadJob_ = Job{fd, key, 0};
    }
    wake_.notify_all();
}

PictureDecoder::Decoded PictureDecoder::takeAhead(const std::string& key) {
    const std::lock_guard guard(lock_);
    if (!ahead_.bitmap || aheadKey_ != key)
        return {};
    aheadKey_.clear();
    return std::exchange(ahead_, {});
}

void PictureDecoder::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || showJob_ || aheadJob_; });
        if (stopping_)
            return;
        const bool toShow = showJob_.has_value();
        Job job = toShow ? *std::exchange(showJob_, std::nullopt)
                         : *std::exchange(aheadJob_, std::nullopt);
        guard.unlock();
        std::string error;
        HBITMAP bitmap = readOpened(job.fd, error);
        // Shown as the camera was held; the library's bitmap itself is the file's rows.
        if (bitmap)
            bitmap = orientedBitmap(bitmap, exifOrientation(job.fd));
        Decoded picture{bitmap, bitmap ? animationOf(job.fd) : nullptr};
        ::close(job.fd);
        guard.lock();
        if (toShow) {
            // Handed to this object's thread; when the decoder goes first, Qt drops the call
            // and the holder frees the picture.
            auto held = std::make_shared<HeldPicture>(std::move(picture));
            QMetaObject::invokeMethod(
                this,
                [this, ticket = job.ticket, held, error] { deliver_(ticket, held->take(), error); },
                Qt::QueuedConnection);
        } else if (bitmap) {
            if (ahead_.bitmap)
                DeleteObject(ahead_.bitmap);
            ahead_ = std::move(picture);
            aheadKey_ = job.key;
        }
    }
}
