#include "picture_decoder.h"

#include "exif_orientation.h"
#include "rastrel.h"

#include <QMetaObject>

#include <unistd.h>

#include <memory>
#include <utility>

std::mutex& rastrelReadLock() {
    static std::mutex lock;
    return lock;
}

namespace {
// A bitmap on its way to the window's thread, freed unless taken.
class HeldBitmap {
public:
    explicit HeldBitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
    ~HeldBitmap() {
        if (bitmap_)
            DeleteObject(bitmap_);
    }
    HeldBitmap(const HeldBitmap&) = delete;
    HeldBitmap& operator=(const HeldBitmap&) = delete;
    HBITMAP take() { return std::exchange(bitmap_, nullptr); }

private:
    HBITMAP bitmap_;
};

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
    if (aheadBitmap_)
        DeleteObject(aheadBitmap_);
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
        if (aheadKey_ == key && aheadBitmap_) {
            ::close(fd); // decoded already
            return;
        }
        drop(aheadJob_);
        aheadJob_ = Job{fd, key, 0};
    }
    wake_.notify_all();
}

HBITMAP PictureDecoder::takeAhead(const std::string& key) {
    const std::lock_guard guard(lock_);
    if (!aheadBitmap_ || aheadKey_ != key)
        return nullptr;
    aheadKey_.clear();
    return std::exchange(aheadBitmap_, nullptr);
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
        ::close(job.fd);
        guard.lock();
        if (toShow) {
            // Handed to this object's thread; when the decoder goes first, Qt drops the call
            // and the holder frees the picture.
            auto held = std::make_shared<HeldBitmap>(bitmap);
            QMetaObject::invokeMethod(
                this,
                [this, ticket = job.ticket, held, error] { deliver_(ticket, held->take(), error); },
                Qt::QueuedConnection);
        } else if (bitmap) {
            if (aheadBitmap_)
                DeleteObject(aheadBitmap_);
            aheadBitmap_ = bitmap;
            aheadKey_ = job.key;
        }
    }
}
