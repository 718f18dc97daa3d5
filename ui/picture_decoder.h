// PictureDecoder: decodes the gallery's pictures on a worker thread of its own, so that neither
// the window nor the crawl ever waits for a decode. One picture to show at a time (a newer
// request replaces one not yet started) and one decoded ahead (the next in the list), kept
// until it is taken or replaced: at most three pictures in memory besides the one on view.
//
// The library's _Read_File allows one caller at a time in the process; every call from the
// program goes through rastrelReadLock().
#pragma once

#include "wingdi.h"

#include <QObject>

#include <memory>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Held around each _Read_File and the _RastrelGetLastError that follows it.
std::mutex& rastrelReadLock();

class GifFrames;

class PictureDecoder : public QObject {
    Q_OBJECT

public:
    // A decoded picture: the bitmap the receiver owns, and for an animated GIF its frames to
    // play (null for any other picture).
    struct Decoded {
        HBITMAP bitmap = nullptr;
        std::shared_ptr<GifFrames> frames;
    };
    // What came of a request to show: the picture (null bitmap on failure, with the library's
    // error text).
    using Delivery = std::function<void(std::uint64_t ticket, const Decoded& picture,
                                        const std::string& error)>;

    explicit PictureDecoder(Delivery deliver, QObject* parent = nullptr);
    ~PictureDecoder() override; // waits for the decode under way; frees what was not taken

    // Decodes the plain file open at `fd` (taken over and closed) and delivers it, on this
    // object's thread, with the ticket answered here. `key` names the file's version.
    std::uint64_t show(int fd, const std::string& key);
    // Decodes `fd` (taken over) after any picture to show, kept for takeAhead under `key`.
    void ahead(int fd, const std::string& key);
    // The picture decoded ahead for `key`, now the caller's; a null bitmap when there is none
    // (yet).
    Decoded takeAhead(const std::string& key);

private:
    struct Job {
        int fd = -1;
        std::string key;
        std::uint64_t ticket = 0;
    };
    void run();
    static void drop(std::optional<Job>& job);

    Delivery deliver_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<Job> showJob_;
    std::optional<Job> aheadJob_;
    std::string aheadKey_;
    Decoded ahead_;
    bool stopping_ = false;
    std::uint64_t ticket_ = 0; // this object's thread only
    std::thread worker_;
};
