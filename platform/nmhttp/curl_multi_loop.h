// One libcurl multi handle serviced by the Qt event loop: socket notifiers for the sockets
// libcurl watches and a single-shot timer for its time-outs. The multi handle's connection
// cache keeps a few idle connections for the next requests; destroying the loop closes them.
#pragma once

#include <curl/curl.h>

#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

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
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int socketCallback(CURL* easy, curl_socket_t socket, int what, void* self,
                              void* socketData);
    static int timerCallback(CURLM* multi, long timeoutMs, void* self);
    void watch(curl_socket_t socket, int what);
    QSocketNotifier* notifierFor(curl_socket_t socket, QSocketNotifier::Type type);
    void release(QSocketNotifier*& notifier);
    void act(curl_socket_t socket, int events);
    void collect();

    CURLM* multi_ = nullptr;
    QTimer timer_;
    std::map<curl_socket_t, Watch> watches_;
    // Notifiers are made once and kept: a socket libcurl no longer watches gives its notifiers
    // back, disabled, and a later socket takes them over, so a request on a new connection
    // makes none. One that was given back during a step may be the notifier delivering that
    // step's signal, so it is only taken again from the next step on.
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_; // every one made
    std::vector<QSocketNotifier*> idleRead_;
    std::vector<QSocketNotifier*> idleWrite_;
    std::vector<QSocketNotifier*> released_; // given back during the step in progress
    FinishHandler onFinished_;
    long hostConnections_ = 0; // 0: libcurl's default, no limit
};
