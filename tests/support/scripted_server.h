// A local web server on 127.0.0.1 with a free port, serving a site described as a map of
// path to scripted reply, and recording every request so a test can assert exactly what was
// asked for. The https variant serves with a TestCertificate.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TestCertificate;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method; // "GET", "HEAD", ...
    std::string path;   // without the query
    std::string target; // as sent: path and query
    HeaderList headers; // in the order received
    std::string body;

    // The first value of a header (name without regard to case); empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct Reply {
    // How the body's end is shown to the client.
    enum class Length {
        Announced,  // Content-Length
        Chunked,    // Transfer-Encoding: chunked, no Content-Length
        UntilClose, // neither: the body ends when the server closes the connection
    };

    int status = 200;
    std::string body;
    std::string contentType = "text/html";
    HeaderList headers; // extra header lines (Location, Set-Cookie, WWW-Authenticate, ...)
    Length length = Length::Announced;
    int delayMs = 0;           // pause before the reply starts
    std::size_t chunkSize = 0; // slow body: sent in pieces of this many bytes...
    int chunkDelayMs = 0;      // ...each after this pause

    static Reply page(std::string html);
    static Reply picture(std::string bytes, std::string contentType = "image/jpeg");
    static Reply redirect(std::string location, int status = 302);
    static Reply notFound();
    static Reply needsLogin(std::string realm = "Gleanery test");
    Reply& header(std::string name, std::string value);
    Reply& slow(std::size_t pieceSize, int pauseMs);
};

// A reply chosen from the request itself (for a login check, say).
using Route = std::function<Reply(const RecordedRequest&)>;

class ScriptedServer {
public:
    ScriptedServer();                                    // http
    explicit ScriptedServer(const TestCertificate& tls); // https
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Paths match exactly, without the query; an unknown path gets a 404 page.
    void set(const std::string& path, Reply reply);
    void set(const std::string& path, Route route);

    int port() const { return port_; }
    // "http://127.0.0.1:port/path" (https for the https variant); host may be "localhost".
    std::string url(const std::string& path = "/", const std::string& host = "127.0.0.1") const;

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool https_ = false;
};
