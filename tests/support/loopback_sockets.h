// Loopback ports that misbehave on purpose.
#pragma once

#include <vector>

// A port that listens but never accepts, with its backlog already full: a connection to it
// stays "connecting" until the client gives up or is stopped.
class NeverAcceptingListener {
public:
    NeverAcceptingListener();
    ~NeverAcceptingListener();
    NeverAcceptingListener(const NeverAcceptingListener&) = delete;
    NeverAcceptingListener& operator=(const NeverAcceptingListener&) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens, so a connection is refused. It is held bound
// (without listening) for the object's life, so no other program can take it meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago (for helpers that must bind it themselves).
int freeLoopbackPort();
