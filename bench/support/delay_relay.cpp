/*
 * Accepts TCP connections on a loopback port and relays each one to the target port, holding every
 * chunk back for a set time. One thread does all the work in rounds: it polls, accepts, reads
 * arrivals into a queue per direction, sends what is due, and drops finished links. The
 * constructor has the listener and the wake pipe ready before it starts that thread. The
 * destructor writes to the pipe, joins the thread and only then closes the descriptors, because
 * the loop polls them until it ends.
 */
#include "delay_relay.h"

#include "loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// More than this waiting in one direction and the relay stops reading that side for a while.
constexpr std::size_t kMostQueued = std::size_t{4} << 20;

// What one recv returned, with the moment it may go out. Due times never decrease along a queue,
// since each is a steady clock reading plus the same delay, so looking at the front is enough.
struct Chunk {
    Clock::time_point due;
    std::string bytes; // empty: the sender closed its side
};

// One direction of a relayed connection.
struct Direction {
    // The two directions of a link name the same two sockets with the roles swapped; run() closes
    // them once, through `up`.
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    // Bytes waiting in `queue`; the empty chunk that marks a close adds nothing.
    std::size_t queued = 0;
    bool readDone = false;  // the sender has closed its side
    bool writeDone = false; // and that has been passed on
    bool blocked = false;   // the receiver's buffer is full: wait until it can take more
    // Data read before this moment is treated as if it had arrived then.
    Clock::time_point notBefore{};
};

// run() holds links by unique_ptr, so the Direction pointers it gathered for a poll stay valid
// when an accept in the same round makes the vector grow.
struct Link {
    Direction up;   // client to server
    Direction down; // server to client
    bool broken = false;
};

// One thread serves all links, so a recv or send that blocked would hold up the others.
// TCP_NODELAY keeps small chunks from waiting longer than the delay asked for.
void nonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Takes what the sender has; false when the link is broken.
bool readSide(Direction& d, Clock::duration oneWay) {
    char buf[65536];
    const ssize_t n = ::recv(d.from, buf, sizeof buf, 0);
    // Nothing to read yet, or an interrupted call, leaves the link whole; a later poll reports the
    // socket again.
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    const Clock::time_point now = Clock::now();
    // With a one-way delay of 50 ms and notBefore at 100 ms, bytes read at 3 ms are due at 150 ms,
    // and bytes read at 400 ms are due at 450 ms.
    const Clock::time_point due = std::max(now, d.notBefore) + oneWay;
    if (n == 0) {
        // Takes this socket out of the read poll: at end of stream it stays readable and the loop
        // would spin. The close is queued like data, so it cannot overtake bytes read before it.
        d.readDone = true;
        d.queue.push_back(Chunk{due, {}});
        return true;
    }
    d.queue.push_back(Chunk{due, std::string(buf, static_cast<std::size_t>(n))});
    d.queued += static_cast<std::size_t>(n);
    return true;
}

// Passes on every chunk that is due; false when the link is broken.
bool flushSide(Direction& d, Clock::time_point now) {
    while (!d.queue.empty() && d.queue.front().due <= now && !d.blocked) {
        Chunk& c = d.queue.front();
        // Only the sending half is shut down, so the opposite direction can still deliver what it
        // holds.
        if (c.bytes.empty()) {
            ::shutdown(d.to, SHUT_WR);
            d.writeDone = true;
            d.queue.pop_front();
            continue;
        }
        const ssize_t n = ::send(d.to, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // From now on run() waits for POLLOUT on this socket and not for the due time,
                // which has passed and would make ppoll return at once.
                d.blocked = true;
                return true;
            }
            return errno == EINTR;
        }
        // A send may take part of a chunk: if 40000 of 65536 bytes go out, the other 25536 stay in
        // front, still due, and the loop tries them next.
        d.queued -= static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < c.bytes.size())
            c.bytes.erase(0, static_cast<std::size_t>(n));
        else
            d.queue.pop_front();
    }
    return true;
}
} // namespace

DelayRelay::DelayRelay(int targetPort, std::chrono::milliseconds oneWay)
    : targetPort_(targetPort), oneWay_(oneWay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // sin_port stays 0, so the system picks a free port, which getsockname reads back below.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("the relay could not listen on loopback");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

DelayRelay::~DelayRelay() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

// Each round rebuilds the poll set from the state of the links, so a change to readDone, queued or
// blocked takes effect in the next round.
void DelayRelay::run() {
    std::vector<std::unique_ptr<Link>> links;
    std::vector<pollfd> fds;
    std::vector<Direction*> owners; // the direction each polled socket is read or written for
    for (;;) {
        // `fds` and `owners` grow in step: entry i of one belongs to entry i of the other. The
        // listener and the wake pipe come first and have no direction.
        fds.assign({{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}});
        owners.assign(2, nullptr);
        Clock::time_point next = Clock::time_point::max();
        for (auto& link : links) {
            for (Direction* d : {&link->up, &link->down}) {
                // A socket left out of the poll fills its receive buffer, and TCP then slows the
                // sender. The test comes before the read, so a queue can pass the limit by less
                // than one 65536-byte buffer.
                if (!d->readDone && d->queued < kMostQueued) {
                    fds.push_back({d->from, POLLIN, 0});
                    owners.push_back(d);
                }
                if (d->blocked) {
                    fds.push_back({d->to, POLLOUT, 0});
                    owners.push_back(d);
                } else if (!d->queue.empty()) {
                    next = std::min(next, d->queue.front().due);
                }
            }
        }
        // To the microsecond: a millisecond's rounding on every chunk would add to each
        // round trip of both crawlers.
        timespec wait{};
        timespec* timeout = nullptr;
        // With nothing queued, or only blocked directions, the timeout stays null and ppoll sleeps
        // until a descriptor is ready.
        if (next != Clock::time_point::max()) {
            // A due time already past becomes 0, since ppoll refuses a negative time. 1500000000
            // ns splits into 1 s and 500000000 ns.
            const long ns = std::max<long>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now())
                       .count());
            wait.tv_sec = ns / 1000000000L;
            wait.tv_nsec = ns % 1000000000L;
            timeout = &wait;
        }
        // After EINTR the revents are still the zeros set above, so the round goes straight on to
        // flushing.
        if (::ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            break;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Counted before the target is tried, so a client that is then turned away counts
                // too.
                ++accepted_;
                const int server = connectLoopback(targetPort_);
                if (server < 0) {
                    ::close(client);
                } else {
                    nonBlocking(client);
                    nonBlocking(server);
                    auto link = std::make_unique<Link>();
                    link->up.from = link->down.to = client;
                    link->up.to = link->down.from = server;
                    // The request could only have been sent once the handshake's round trip
                    // was over.
                    link->up.notBefore = Clock::now() + 2 * oneWay_;
                    links.push_back(std::move(link));
                }
            }
        }
        // Covers only sockets that were polled; a link accepted just now has no entry until the
        // next round.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Direction& d = *owners[i];
            Link* link = nullptr;
            for (auto& l : links)
                if (&l->up == &d || &l->down == &d)
                    link = l.get();
            if (fds[i].events & POLLOUT) {
                // The flush below then retries the front chunk in this same round.
                d.blocked = false;
            } else if (!readSide(d, oneWay_)) {
                link->broken = true;
            }
        }
        const Clock::time_point now = Clock::now();
        for (auto& link : links) {
            if (!flushSide(link->up, now) || !flushSide(link->down, now))
                link->broken = true;
        }
        for (auto it = links.begin(); it != links.end();) {
            Link& l = **it;
            // Each direction must have passed its close on; one that still has chunks queued keeps
            // the link open.
            if (l.broken || (l.up.writeDone && l.down.writeDone)) {
                ::close(l.up.from);
                ::close(l.up.to);
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& l : links) {
        ::close(l->up.from);
        ::close(l->up.to);
    }
}
