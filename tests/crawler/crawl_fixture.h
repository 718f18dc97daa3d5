// The real main window on the offscreen platform, working directories of its own, message
// boxes and the login dialog answered by the test, and a scripted site on 127.0.0.1.
#pragma once

#include "message_recorder.h"
#include "website.h"

#include <httplib.h>

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A tiny valid GIF (1 x 1), so the gallery's first picture shows without complaint.
std::string gifBytes();

// One request as the site saw it.
struct SeenRequest {
    std::string method;
    std::string path; // with its query
    std::string host; // the Host header
    std::string cookie;
    std::string authorization;
};

// A site on 127.0.0.1 at a free port, answering from a script of paths. Handlers run on the
// server's threads; the scripts are set up before the crawl starts.
class LocalSite {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LocalSite();
    ~LocalSite();
    LocalSite(const LocalSite&) = delete;
    LocalSite& operator=(const LocalSite&) = delete;

    // An HTML page (text/html) at `path`.
    void page(const std::string& path, const std::string& html);
    // A picture at `path` (a GIF unless other bytes are given).
    void picture(const std::string& path, const std::string& bytes = gifBytes());
    // Any reply, scripted by the test.
    void on(const std::string& path, Handler handler);

    int port() const { return port_; }
    // "127.0.0.1:<port>" + path, and the same with the scheme.
    std::string address(const std::string& path) const;
    std::string url(const std::string& path) const { return "http://" + address(path); }

    std::vector<SeenRequest> requests() const;
    // The paths requested, in order ("HEAD /a.gif" for header requests).
    std::vector<std::string> requested() const;
    int count(const std::string& path) const;

private:
    void serve(const httplib::Request& req, httplib::Response& res);

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> script_;
    std::vector<SeenRequest> seen_;
};

class CrawlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Types the address and presses Go, as a person would; returns when the run has ended.
    void runFrom(const std::string& address);
    // Presses Go with whatever the address box holds.
    void pressGo();

    std::vector<std::string> logLines() const;
    bool logHas(const std::string& line) const;
    // Position of the first log line equal to `line`, -1 when there is none.
    int logIndex(const std::string& line) const;
    std::string status() const;
    // Names of the files in the incoming directory, sorted.
    std::vector<std::string> incomingFiles() const;
    std::vector<std::string> galleryEntries() const;
    std::string incoming() const { return incoming_; }

    // Runs `action` once, from inside the crawl, as soon as `ready` holds (polled while the
    // client serves the window's events).
    void whenDuringRun(std::function<bool()> ready, std::function<void()> action);

    std::unique_ptr<MessageRecorder> boxes;
    std::unique_ptr<TfrmWebsite> form;
    LocalSite site;

private:
    QTemporaryDir dirs_;
    std::string incoming_;
    std::string xfer_;
    std::vector<std::unique_ptr<QObject>> pollers_;
};
