/*
 * Serves scripted replies through httplib, over http or https. A constructor picks the kind of
 * server and start() binds it, then runs its loop on a thread of its own. For a GET or POST,
 * handle() records the request, looks up the route by path, calls it, and turns the Reply into
 * either a plain body or a provider that sends it piece by piece. Routes and records are shared
 * between the test and httplib's worker threads, so both are reached under one mutex.
 */
#include "scripted_server.h"

#include "test_certificate.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {
bool sameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters: std::tolower is undefined for negative values other than EOF,
               // which a plain char above 127 may become.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameNoCase(key, name))
            return value;
    }
    return {};
}

// Tells a missing header from one sent with an empty value; header() returns an empty string for
// both.
bool RecordedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return sameNoCase(h.first, name); });
}

Reply Reply::page(std::string html) {
    Reply r;
    r.body = std::move(html);
    return r;
}

Reply Reply::picture(std::string bytes, std::string contentType) {
    Reply r;
    r.body = std::move(bytes);
    r.contentType = std::move(contentType);
    return r;
}

Reply Reply::redirect(std::string location, int status) {
    Reply r;
    r.status = status;
    r.body = "<html>moved</html>";
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

Reply Reply::notFound() {
    Reply r;
    r.status = 404;
    r.body = "<html>Not found</html>";
    return r;
}

Reply Reply::needsLogin(std::string realm) {
    Reply r;
    r.status = 401;
    r.body = "<html>Login needed</html>";
    r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
    return r;
}

// Appends without replacing, so a name such as Set-Cookie can be given more than once. Returns the
// same reply so that calls can be chained.
Reply& Reply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// A pieceSize of 0 with an Announced length sends the body whole and ignores pauseMs, because
// handle() then takes the plain path.
Reply& Reply::slow(std::size_t pieceSize, int pauseMs) {
    chunkSize = pieceSize;
    chunkDelayMs = pauseMs;
    return *this;
}

// State used by both the test's thread and the server's. The mutex guards routes and requests;
// stopping is atomic so that pause() can check it without the lock.
struct ScriptedServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::map<std::string, Route> routes;
    std::vector<RecordedRequest> requests;

    // Sleeps that end early when the server is being stopped, so no test waits on a slow
    // reply it no longer wants.
    bool pause(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (stopping)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !stopping;
    }

    int start() {
        httplib::Server& s = *server;
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res);
        };
        s.Get(".*", handler);
        s.Post(".*", handler);
        // One request per connection and a short read time-out keep stop() quick.
        s.set_keep_alive_max_count(1);
        s.set_read_timeout(2, 0);
        s.new_task_queue = [] { return new httplib::ThreadPool(8); };
        // Binding on the caller's thread makes the port known before start() returns and lets a
        // failure be thrown to the test.
        const int port = s.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw std::runtime_error("the test server could not bind a loopback port");
        thread = std::thread([&s] { s.listen_after_bind(); });
        // Allows at least 5000 sleeps of 1 ms, about five seconds, for the loop to come up.
        // Returning sooner would hand out a server that is not yet running.
        for (int i = 0; i < 5000 && !s.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!s.is_running())
            throw std::runtime_error("the test server did not start");
        return port;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.target = req.target;
        rec.body = req.body;
        for (const auto& [key, value] : req.headers) {
            // httplib adds these itself; they were not sent by the client.
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
                key == "LOCAL_PORT")
                continue;
            rec.headers.emplace_back(key, value);
        }
        // The route is copied out and called without the lock. It may therefore call set() or
        // requests() itself, which would deadlock under the mutex, and a slow route does not hold
        // up other requests.
        Route route;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(rec);
            auto it = routes.find(req.path);
            if (it != routes.end())
                route = it->second;
        }
        const Reply reply = route ? route(rec) : Reply::notFound();
        if (reply.delayMs > 0 && !pause(reply.delayMs))
            return;
        res.status = reply.status;
        for (const auto& [key, value] : reply.headers)
            res.headers.emplace(key, value);

        const bool paced = reply.chunkSize > 0;
        if (reply.length == Reply::Length::Announced && !paced) {
            res.set_content(reply.body, reply.contentType);
            return;
        }
        // httplib calls the providers after handle() has returned, when reply is gone, so they
        // share ownership of a copy of the body.
        auto body = std::make_shared<std::string>(reply.body);
        const std::size_t piece = paced ? reply.chunkSize : std::max<std::size_t>(body->size(), 1);
        const int pauseMs = reply.chunkDelayMs;
        // Sends one piece, after its pause. A body of 10 bytes with a piece of 4 goes out as 4, 4
        // and 2. Returning false tells httplib to give up, so a stop during a pause leaves the
        // body cut short.
        auto send = [this, body, piece, pauseMs](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size())
                return true;
            if (pauseMs > 0 && !pause(pauseMs))
                return false;
            const std::size_t n = std::min(piece, body->size() - offset);
            return sink.write(body->data() + offset, n);
        };
        switch (reply.length) {
        case Reply::Length::Announced:
            // With a known size httplib passes the offset reached so far and calls again until the
            // whole size is written, so no counter is needed here.
            res.set_content_provider(
                body->size(), reply.contentType,
                [send](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return send(offset, sink);
                });
            break;
        case Reply::Length::Chunked:
        case Reply::Length::UntilClose: {
            // With no announced size the provider counts for itself and calls done() at the end.
            // The counter is shared because the lambda is copied into httplib's std::function, and
            // copies must advance the same position.
            auto offset = std::make_shared<std::size_t>(0);
            auto provider = [send, body, offset, piece](std::size_t, httplib::DataSink& sink) {
                if (*offset >= body->size()) {
                    sink.done();
                    return true;
                }
                const std::size_t before = *offset;
                *offset += std::min(piece, body->size() - before);
                return send(before, sink);
            };
            if (reply.length == Reply::Length::Chunked)
                res.set_chunked_content_provider(reply.contentType, provider);
            else
                res.set_content_provider(reply.contentType, provider);
            break;
        }
        }
    }
};

ScriptedServer::ScriptedServer() : impl_(std::make_unique<Impl>()) {
    impl_->server = std::make_unique<httplib::Server>();
    port_ = impl_->start();
}

ScriptedServer::ScriptedServer(const TestCertificate& tls)
    : impl_(std::make_unique<Impl>()), https_(true) {
    impl_->server =
        std::make_unique<httplib::SSLServer>(tls.certPath().c_str(), tls.keyPath().c_str());
    if (!impl_->server->is_valid())
        throw std::runtime_error("the https test server could not load its certificate");
    port_ = impl_->start();
}

ScriptedServer::~ScriptedServer() {
    stop();
}

void ScriptedServer::stop() {
    // Makes a second call harmless, such as the destructor's after a test has called stop()
    // itself.
    if (!impl_->thread.joinable())
        return;
    // Set before the join so that handlers sleeping in pause() return within a few milliseconds;
    // otherwise the join would last as long as their delays.
    impl_->stopping = true;
    impl_->server->stop();
    impl_->thread.join();
}

void ScriptedServer::set(const std::string& path, Reply reply) {
    set(path, Route([reply](const RecordedRequest&) { return reply; }));
}

// Replaces an earlier route for the same path, also while the server runs. A request already being
// answered keeps the copy it took.
void ScriptedServer::set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->routes[path] = std::move(route);
}

std::string ScriptedServer::url(const std::string& path, const std::string& host) const {
    return std::string(https_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

void ScriptedServer::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->requests.clear();
}
