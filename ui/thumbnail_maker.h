// ThumbnailMaker: the gallery's thumbnails, made (or taken from the shared cache, see
// thumbnail_cache.h) on a worker thread of its own and handed back, icon-sized, on this
// object's thread. Requests are worked newest-first among those marked urgent (the entries in
// view), then in the order they came. A picture asked for again is made again only when the
// new request is urgent (the window asks so only for entries in view still without one).
#pragma once

#include <QImage>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

class ThumbnailMaker : public QObject {
    Q_OBJECT

public:
    // The thumbnails are 128 pixels in the cache and shown at `iconSize`.
    using Delivery = std::function<void(const std::string& path, const QImage& icon)>;
    ThumbnailMaker(int iconSize, Delivery deliver, QObject* parent = nullptr);
    ~ThumbnailMaker() override; // waits for the thumbnail under way

    // Asks for the thumbnail of the picture at `path` (absolute); `urgent` puts it first.
    void request(const std::string& path, bool urgent);
    // Drops what is asked and not yet begun, and forgets what was made (asked again, a
    // picture is looked up again).
    void clear();

private:
    void run();

    int iconSize_;
    Delivery deliver_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::unordered_set<std::string> asked_; // queued or made
    bool stopping_ = false;
    std::thread worker_;
};
