// One libcurl multi handle serviced by the Qt event loop: the sockets libcurl watches are kept
// in an epoll set of this loop's own, which one socket notifier watches, and a single-shot timer
// serves libcurl's time-outs. A socket coming and going costs an epoll_ctl and nothing else: the
// event loop's own list of descriptors stays the same (changing it wakes the loop up, twice a
// socket and more, and a crawl that gets a connection per request makes a socket per request).
// The multi handle's connection cache keeps a few idle connections for the next requests;
// destroying the loop closes them.
#pragma once

#include <curl/curl.h>

#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>

class CurlMultiLoop {
public:
    // Called for each transfer libcurl has finished, with its result, once the step that
    // finished it is over (never from inside libcurl).
    using FinishHandler = std::function<void(CURL* finished, CURLcode result)>;

    explicit CurlMultiLoop(FinishHandler onFinished);
    ~CurlMultiLoop();
    CurlMultiLoop(const CurlMultiLoop&) = delete;
    CurlMultiLoop& operator=(const CurlMultiLoop&) = delete;

    // Adds a configured easy handle; libcurl starts it from the next turn of the event loop.
    void add(CURL* easy);
    // Takes a handle out, finished or not (an unfinished transfer's connection is closed).
    void remove(CURL* easy);
    // At most `n` connections open to one host at once (more transfers wait for one), and
    // room in the cache for that many idle ones.
    void limitHostConnections(long n);

private:
    static int socketCallback(CURL* easy, curl_socket_t socket, int what, void* self,
                              void* socketData);
    static int timerCallback(CURLM* multi, long timeoutMs, void* self);
    void watch(curl_socket_t socket, int what);
    // The sockets that are ready, each handed to libcurl.
    void act();
    void collect();

    CURLM* multi_ = nullptr;
    int epoll_ = -1;
    std::unique_ptr<QSocketNotifier> ready_; // the epoll set has a socket ready
    QTimer timer_;
    std::set<curl_socket_t> watched_;
    FinishHandler onFinished_;
    long hostConnections_ = 0; // 0: libcurl's default, no limit
};
