/*
 * Provides loopback ports in three states: listening with a full backlog, bound without listening,
 * and released again. All of them start from boundSocket(), which binds port 0 so that the kernel
 * picks a free port, then reads the number back. The two classes keep their descriptors open until
 * destruction, because closing them would end the state a test relies on.
 */
#include "loopback_sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int boundSocket(int& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error("cannot make a socket");
    sockaddr_in a = loopback(0);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        throw std::runtime_error("cannot bind a loopback port");
    }
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}
} // namespace

NeverAcceptingListener::NeverAcceptingListener() {
    listener_ = boundSocket(port_);
    if (::listen(listener_, 0) != 0)
        throw std::runtime_error("cannot listen on a loopback port");
    // Connect until one connection no longer completes: from then on every new one waits.
    for (int i = 0; i < 64; ++i) {
        // Non-blocking, so connect() returns at once and poll() can put a limit on the attempt.
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c < 0)
            break;
        fillers_.push_back(c);
        sockaddr_in a = loopback(port_);
        if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            continue;
        pollfd p{c, POLLOUT, 0};
        // Zero means 200 ms went by with the connection neither made nor failed. The socket stays
        // open in fillers_, since closing it would give up the attempt.
        if (::poll(&p, 1, 200) == 0)
            return; // this one hangs: the backlog is full
    }
    throw std::runtime_error("could not fill the backlog of a loopback listener");
}

NeverAcceptingListener::~NeverAcceptingListener() {
    for (int c : fillers_)
        ::close(c);
    ::close(listener_);
}

ClosedPort::ClosedPort() {
    socket_ = boundSocket(port_);
}

ClosedPort::~ClosedPort() {
    ::close(socket_);
}

int freeLoopbackPort() {
    int port = 0;
    ::close(boundSocket(port));
    return port;
}
