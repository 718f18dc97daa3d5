// One libcurl multi handle serviced by the Qt event loop: socket notifiers for the sockets
// libcurl watches and a single-shot timer for its time-outs.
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
    // Called once after every step of libcurl (never from inside libcurl), with each finished
    // easy handle and its result, then with nullptr once the step is complete.
    using StepHandler = std::function<void(CURL* finished, CURLcode result)>;

    explicit CurlMultiLoop(StepHandler onStep);
    ~CurlMultiLoop();
    CurlMultiLoop(const CurlMultiLoop&) = delete;
    CurlMultiLoop& operator=(const CurlMultiLoop&) = delete;

    // Adds a configured easy handle; libcurl starts it from the next turn of the event loop.
    void add(CURL* easy);
    // Takes a handle out, finished or not (closing its connection).
    void remove(CURL* easy);

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int socketCallback(CURL* easy, curl_socket_t socket, int what, void* self,
                              void* socketData);
    static int timerCallback(CURLM* multi, long timeoutMs, void* self);
    void watch(curl_socket_t socket, int what);
    void act(curl_socket_t socket, int events);
    void collect();
    void retire(std::unique_ptr<QSocketNotifier>& notifier);

    CURLM* multi_ = nullptr;
    QTimer timer_;
    std::map<curl_socket_t, Watch> watches_;
    // Notifiers libcurl no longer wants; freed at the start of the next step, when none of
    // them can be delivering its signal.
    std::vector<std::unique_ptr<QSocketNotifier>> retired_;
    StepHandler onStep_;
};
