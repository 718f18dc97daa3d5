// A TCP forwarder on 127.0.0.1 that makes a loopback server look far away: every chunk is
// passed on a fixed time after it arrived, in each direction, and the first bytes of a new
// connection wait one round trip more, as its handshake would make them. It runs in a thread of
// its own and counts the connections it accepts.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

class DelayRelay {
public:
    DelayRelay(int targetPort, std::chrono::milliseconds oneWay);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int port() const { return port_; }
    long connections() const { return accepted_.load(); }

private:
    void run();

    int targetPort_;
    std::chrono::milliseconds oneWay_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<long> accepted_{0};
    std::thread thread_;
};
