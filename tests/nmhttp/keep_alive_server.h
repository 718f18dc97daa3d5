// A loopback HTTP/1.1 server that keeps its connections open between requests, as most web
// servers do, and numbers them, so a test can tell which requests shared a connection. It can
// also behave like a server that ends connections: after every reply, when they lie idle, or
// just as a request arrives on a kept one. Plain http, or https with a TestCertificate.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class TestCertificate;

class KeepAliveServer {
public:
    KeepAliveServer();                                    // http
    explicit KeepAliveServer(const TestCertificate& tls); // https
    ~KeepAliveServer();
    KeepAliveServer(const KeepAliveServer&) = delete;
    KeepAliveServer& operator=(const KeepAliveServer&) = delete;

    // A reply, always with Content-Length. A slow body goes out in pieces of pieceSize bytes,
    // pauseMs apart.
    struct Page {
        explicit Page(std::string text = {}, int code = 200) : body(std::move(text)), status(code) {}
        static Page redirect(std::string to) {
            Page p("<html>moved</html>", 302);
            p.location = std::move(to);
            return p;
        }
        Page& slow(std::size_t piece, int pause) {
            pieceSize = piece;
            pauseMs = pause;
            return *this;
        }

        std::string body;
        int status;
        std::string location; // sent as Location when not empty
        std::size_t pieceSize = 0;
        int pauseMs = 0;
    };
    // The reply at path (exact, query ignored); other paths get a 404 page, also kept alive.
    void set(const std::string& path, Page page);
    // Requests to path without an Authorization header get 401 (Basic) instead.
    void requireLogin(const std::string& path);

    // Every reply says "Connection: close" and the server closes after it.
    void closeAfterEachReply(bool on);
    // Closes the connections that wait for their next request, as a server does with idle
    // ones; returns once they are closed. Call it between requests.
    void closeIdleConnections();
    // The next `count` requests that arrive on a connection that has carried one before are
    // read and the connection closed without a reply: the server ended the idle connection
    // while the request was already on its way.
    void dropRequestsOnKeptConnections(int count);

    int port() const { return port_; }
    // "http://127.0.0.1:port/path" (https for the https variant); host may be "localhost".
    std::string url(const std::string& path = "/", const std::string& host = "127.0.0.1") const;

    struct Request {
        std::string head;  // request line and header lines as received
        int connection;    // which connection carried it: 1 for the first one accepted
        std::string header(const std::string& name) const; // first value; empty when absent
    };
    // The requests answered (not the dropped ones), in order.
    std::vector<Request> requests() const;
    // Connections accepted so far.
    int connections() const;
    // TLS connections whose handshake resumed an earlier session.
    int resumedSessions() const;

private:
    struct Connection;

    void start();
    void acceptLoop();
    void serve(Connection& c);
    bool readHead(Connection& c, std::string& head);
    bool sendAll(Connection& c, const char* data, std::size_t n);
    bool pause(int ms);

    void* tls_ = nullptr; // SSL_CTX
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool closeAfterReply_ = false;
    int drops_ = 0;
    std::map<std::string, Page> pages_;
    std::set<std::string> private_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Request> requests_;
    int resumed_ = 0;
};
