/*
 * Sends one fixed byte string to its clients from a background thread, one connection at a time.
 * The thread waits in poll() on both the socket it needs and the wake_ pipe, so the byte written
 * by the destructor ends a wait early. Request heads are gathered under mutex_, which requests()
 * also takes to copy them out.
 */
#include "raw_reply_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

RawReplyServer::RawReplyServer(std::string reply, std::size_t pieceSize, int pauseMs)
    : reply_(std::move(reply)), pieceSize_(pieceSize), pauseMs_(pauseMs) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 8) != 0 || ::pipe(wake_) != 0)
        throw std::runtime_error("the raw test server could not listen on loopback");
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because serve() uses the listener and the pipe set up above.
    thread_ = std::thread([this] { serve(); });
}

RawReplyServer::~RawReplyServer() {
    stopping_ = true;
    const char c = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
    // The thread must be gone before the descriptors it polls are closed.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string RawReplyServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawReplyServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void RawReplyServer::serve() {
    // Waits for the listener or a connection, whichever; false when told to stop.
    auto waitFor = [this](int fd, short events, int ms) {
        pollfd p[2] = {{fd, events, 0}, {wake_[0], POLLIN, 0}};
        const int n = ::poll(p, 2, ms);
        return n > 0 && !(p[1].revents & POLLIN) && !stopping_;
    };
    while (!stopping_) {
        if (!waitFor(listener_, POLLIN, -1))
            return;
        const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
               waitFor(c, POLLIN, 2000)) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // When no blank line came, find() gives npos and substr() keeps all that arrived. The
            // head is stored before the reply is sent, so a client that has its answer finds it
            // recorded.
            requests_.push_back(head.substr(0, head.find("\r\n\r\n")));
        }
        const std::size_t piece = pieceSize_ ? pieceSize_ : reply_.size();
        // With a reply of 10 bytes and pieceSize_ 4, sends start at 0, 4 and 8, the last one 2
        // bytes long.
        for (std::size_t off = 0; off < reply_.size() && !stopping_; off += piece) {
            // Asking for no events turns this into a sleep that the stop byte cuts short. A plain
            // time-out also gives false, hence the extra look at stopping_.
            if (off > 0 && pauseMs_ > 0 && !waitFor(wake_[0], 0, pauseMs_) && stopping_)
                break;
            const std::size_t n = std::min(piece, reply_.size() - off);
            if (::send(c, reply_.data() + off, n, MSG_NOSIGNAL) < 0)
                break;
        }
        ::close(c);
    }
}
