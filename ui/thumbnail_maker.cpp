#include "thumbnail_maker.h"

#include "thumbnail_cache.h"

#include <QMetaObject>

ThumbnailMaker::ThumbnailMaker(int iconSize, Delivery deliver, QObject* parent)
    : QObject(parent), iconSize_(iconSize), deliver_(std::move(deliver)),
      worker_([this] { run(); }) {}

ThumbnailMaker::~ThumbnailMaker() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

void ThumbnailMaker::request(const std::string& path, bool urgent) {
    {
        const std::lock_guard guard(lock_);
        const bool known = !asked_.insert(path).second;
        if (known && !urgent)
            return;
        // An urgent one already queued is queued again in front; the second turn finds it made.
        if (urgent)
            queue_.push_front(path);
        else
            queue_.push_back(path);
    }
    wake_.notify_one();
}

void ThumbnailMaker::clear() {
    const std::lock_guard guard(lock_);
    queue_.clear();
    asked_.clear();
}

void ThumbnailMaker::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        std::string path = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        QImage icon = thumbnails::thumbnail(path, thumbnails::normalSize);
        if (!icon.isNull())
            icon = icon.scaled(iconSize_, iconSize_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QMetaObject::invokeMethod(
            this, [this, path, icon] { deliver_(path, icon); }, Qt::QueuedConnection);
        guard.lock();
    }
}
