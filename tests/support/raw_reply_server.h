// A loopback server that answers every connection with exactly the bytes it is given, then
// closes: for replies no well-behaved server library would send (a body cut short, a length
// that lies, a header that never ends). It records each request's head as received.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RawReplyServer {
public:
    // The reply is sent in pieces of pieceSize bytes (0: at once), pauseMs apart.
    explicit RawReplyServer(std::string reply, std::size_t pieceSize = 0, int pauseMs = 0);
    ~RawReplyServer();
    RawReplyServer(const RawReplyServer&) = delete;
    RawReplyServer& operator=(const RawReplyServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;
    std::vector<std::string> requests() const; // request line and headers, as received

private:
    void serve();

    std::string reply_;
    std::size_t pieceSize_;
    int pauseMs_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
