/*
 * Serves scripted pages on loopback with one accepting thread and one further thread per
 * connection. The accept loop hands each socket to serve, which reads a request head, picks the
 * page, sends the reply and goes back for the next request. Tests change pages and switches from
 * their own thread, so that state is guarded by mutex_, while changed_ announces connections
 * turning idle or closed and the server stopping. The destructor sets the stop flag, shuts the
 * open sockets down and wakes the acceptor, and only then joins the threads.
 */
#include "keep_alive_server.h"

#include "test_certificate.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <stdexcept>

// Held by unique_ptr, so its address stays fixed while the vector grows and the serving thread can
// keep a reference to it. The idle and closed flags change only under the server's mutex, because
// closeIdleConnections waits on them.
struct KeepAliveServer::Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    int number = 0;
    // Above zero means the connection has carried a request before, which is what makes its next
    // one a candidate for dropping.
    int served = 0;
    bool idle = false;   // waiting for the first byte of its next request
    bool closed = false; // the socket is closed and the thread about to end
    std::thread thread;
};

namespace {
SSL_CTX* context(void* p) {
    return static_cast<SSL_CTX*>(p);
}

bool startsWithNoCase(const std::string& text, std::size_t at, const std::string& prefix) {
    // Keeps text[at + i] below in range; a head that ends inside the prefix is no match.
    if (text.size() < at + prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // tolower is undefined for negative values, which a plain char above 127 can have, hence
        // the casts.
        if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}
} // namespace

std::string KeepAliveServer::Request::header(const std::string& name) const {
    // The search starts after the first line break, so the request line is never taken for a
    // header.
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        const std::size_t start = line + 2;
        if (startsWithNoCase(head, start, name + ":")) {
            std::size_t b = start + name.size() + 1;
            while (b < head.size() && head[b] == ' ')
                ++b;
            // The last header has no line break after it, because readHead cuts the head there.
            // find then gives npos, and npos - b still exceeds what is left, so substr runs to the
            // end.
            return head.substr(b, head.find("\r\n", b) - b);
        }
        line = head.find("\r\n", start);
    }
    return {};
}

KeepAliveServer::KeepAliveServer() {
    start();
}

KeepAliveServer::KeepAliveServer(const TestCertificate& tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls.certPath().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls.keyPath().c_str(), SSL_FILETYPE_PEM) != 1) {
        // No destructor runs for a constructor that throws, so the context is released here.
        // SSL_CTX_free accepts null, which covers a failed SSL_CTX_new.
        SSL_CTX_free(ctx);
        throw std::runtime_error("the keep-alive test server could not load its certificate");
    }
    // Must be set before start launches the acceptor, since serve reads tls_ without the mutex.
    tls_ = ctx;
    start();
}

void KeepAliveServer::start() {
    // A client that goes away mid-reply must not end the test with SIGPIPE (TLS writes go
    // through plain write()).
    std::signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("the keep-alive test server could not listen on loopback");
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    // The address was bound with port zero, which lets the system choose a free port; getsockname
    // has just filled in the chosen number.
    port_ = ntohs(a.sin_port);
    // Started last, when the listener, the wake pipe and the port have their final values.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

KeepAliveServer::~KeepAliveServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // acceptLoop adds connections under the same mutex. A socket accepted around now is
        // therefore either in the list and shut down below, or meets the flag and is closed by the
        // acceptor.
        stopping_ = true;
        for (auto& c : connections_) {
            if (!c->closed)
                ::shutdown(c->fd, SHUT_RDWR);
        }
    }
    // Cuts short a connection thread that is sleeping in pause between two pieces of a slow body.
    changed_.notify_all();
    const char byte = 0;
    // The acceptor polls without a timeout, so this byte is what makes it return.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    // The acceptor goes first: once it has ended nothing adds to connections_, and the list can be
    // walked without the lock. Holding the lock while joining would deadlock, as serve needs it to
    // finish.
    acceptor_.join();
    for (auto& c : connections_)
        c->thread.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    // Comes after the connection threads are joined, since they create their SSL objects from this
    // context; for plain http it is null, which is accepted.
    SSL_CTX_free(context(tls_));
}

void KeepAliveServer::set(const std::string& path, Page page) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[path] = std::move(page);
}

void KeepAliveServer::requireLogin(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    private_.insert(path);
}

void KeepAliveServer::closeAfterEachReply(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    closeAfterReply_ = on;
}

void KeepAliveServer::dropRequestsOnKeptConnections(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    drops_ = count;
}

void KeepAliveServer::closeIdleConnections() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A connection whose reply has just gone out is idle a moment later.
    const auto allIdle = [this] {
        return std::all_of(connections_.begin(), connections_.end(),
                           [](const auto& c) { return c->closed || c->idle; });
    };
    // The wait releases the mutex, which lets the connection threads finish their replies and set
    // idle. It lasts ten seconds at most.
    changed_.wait_for(lock, std::chrono::seconds(10), allIdle);
    // Only shut down here, not closed: the blocked read in serve then returns, and that thread
    // closes its own descriptor and sets closed, which the second wait looks for.
    for (auto& c : connections_) {
        if (!c->closed)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    changed_.wait_for(lock, std::chrono::seconds(10), [this] {
        return std::all_of(connections_.begin(), connections_.end(),
                           [](const auto& c) { return c->closed; });
    });
}

std::string KeepAliveServer::url(const std::string& path, const std::string& host) const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

std::vector<KeepAliveServer::Request> KeepAliveServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int KeepAliveServer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(connections_.size());
}

int KeepAliveServer::resumedSessions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resumed_;
}

void KeepAliveServer::acceptLoop() {
    for (;;) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // Entries are never removed, so the list size counts accepted connections: the first gets
        // 1, the second 2.
        c->number = static_cast<int>(connections_.size()) + 1;
        Connection& conn = *c;
        connections_.push_back(std::move(c));
        conn.thread = std::thread([this, &conn] { serve(conn); });
    }
}

bool KeepAliveServer::pause(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // True means the full time went by, false that the server is stopping. Other notifications on
    // changed_ only make the condition be checked again.
    return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

bool KeepAliveServer::sendAll(Connection& c, const char* data, std::size_t n) {
    while (n > 0) {
        // A write may take only part of the data. With 5000 bytes to send and 3000 taken, the next
        // round offers the remaining 2000.
        const long sent = c.ssl ? SSL_write(c.ssl, data, static_cast<int>(n))
                                : ::send(c.fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool KeepAliveServer::readHead(Connection& c, std::string& head) {
    head.clear();
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const long n = c.ssl ? SSL_read(c.ssl, buf, sizeof buf) : ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        // The first bytes of a request end the idle state, so closeIdleConnections waits for this
        // request's reply instead of cutting it off.
        if (head.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            c.idle = false;
        }
        head.append(buf, static_cast<std::size_t>(n));
    }
    // Drops the blank line and whatever arrived behind it, so a client has to wait for a reply
    // before sending its next request.
    head.resize(head.find("\r\n\r\n"));
    return true;
}

void KeepAliveServer::serve(Connection& c) {
    if (tls_) {
        c.ssl = SSL_new(context(tls_));
        if (c.ssl && SSL_set_fd(c.ssl, c.fd) == 1 && SSL_accept(c.ssl) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            resumed_ += SSL_session_reused(c.ssl) ? 1 : 0;
        } else {
            SSL_free(c.ssl);
            c.ssl = nullptr;
            ::shutdown(c.fd, SHUT_RDWR);
        }
    }
    std::string head;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            c.idle = true;
        }
        changed_.notify_all();
        // After a failed handshake ssl is null although tls_ is set; stopping here keeps readHead
        // from falling back to a plain recv.
        if ((tls_ && !c.ssl) || !readHead(c, head))
            break;

        Request request{head, c.number};
        Page page;
        bool closing = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // With drops_ at 1, the second request on a connection ends it and sets drops_ to 0.
            // The break comes before requests_ is extended, so a dropped request is not listed,
            // and it releases the mutex that the closing steps take again.
            if (c.served > 0 && drops_ > 0) {
                --drops_;
                break;
            }
            // For "GET /a?x=1 HTTP/1.1" blank is 3 and end is 6, so path is the two characters
            // "/a".
            const std::size_t blank = head.find(' ');
            const std::size_t end = head.find_first_of(" ?", blank + 1);
            const std::string path = head.substr(blank + 1, end - blank - 1);
            // The order matters: a path marked by requireLogin but without a page still gets 404.
            // For a private page the header only has to be non-empty; its value is not compared
            // with anything.
            auto it = pages_.find(path);
            if (it == pages_.end())
                page = Page("<html>Not found</html>", 404);
            else if (private_.count(path) && request.header("Authorization").empty())
                page = Page("<html>Login needed</html>", 401);
            else
                page = it->second;
            // Copied once, so the Connection header and the decision to close agree even if a test
            // flips the switch during the reply.
            closing = closeAfterReply_;
            requests_.push_back(request);
            ++c.served;
        }
        // A HEAD reply carries the same headers as GET, Content-Length included, but no body.
        const bool headOnly = head.rfind("HEAD ", 0) == 0;
        std::string reply = "HTTP/1.1 " + std::to_string(page.status) +
                            " Scripted\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(page.body.size()) + "\r\n";
        if (page.status == 401)
            reply += "WWW-Authenticate: Basic realm=\"kept\"\r\n";
        if (!page.location.empty())
            reply += "Location: " + page.location + "\r\n";
        reply += closing ? "Connection: close\r\n\r\n" : "\r\n";
        bool ok = sendAll(c, reply.data(), reply.size());
        // A pieceSize of 0 sends the body in one go. An empty body makes piece 0 too, but then the
        // loop below never runs, so off cannot get stuck.
        const std::size_t piece = page.pieceSize ? page.pieceSize : page.body.size();
        for (std::size_t off = 0; ok && !headOnly && off < page.body.size(); off += piece) {
            // There is no pause before the first piece: 2500 bytes in pieces of 1000 go out as
            // 1000, 1000 and 500 with two pauses.
            if (off > 0 && page.pauseMs > 0 && !pause(page.pauseMs))
                ok = false;
            const std::size_t n = std::min(piece, page.body.size() - off);
            ok = ok && sendAll(c, page.body.data() + off, n);
        }
        if (!ok || closing)
            break;
    }
    if (c.ssl) {
        SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
    }
    // The descriptor is closed and marked closed under one lock. Other threads test closed under
    // that lock before calling shutdown, so they cannot hit a descriptor number that has since
    // been reused.
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(c.fd);
    c.closed = true;
    c.idle = false;
    changed_.notify_all();
}
