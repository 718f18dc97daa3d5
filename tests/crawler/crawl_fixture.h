// The real main window on the offscreen platform, working directories of its own, message
// boxes and the login dialog answered by the test, and a scripted site on 127.0.0.1.
#pragma once

#include "message_recorder.h"
#include "url_helpers.h"
#include "site_crawl.h"
#include "website.h"

#include "scripted_server.h"
#include "test_certificate.h"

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

// The scripted loopback server with the shorthands the crawl tests use.
class LocalSite : public ScriptedServer {
public:
    using ScriptedServer::ScriptedServer;

    // An HTML page at `path`.
    void page(const std::string& path, const std::string& html) { set(path, Reply::page(html)); }
    // A picture at `path` (a GIF unless other bytes are given).
    void picture(const std::string& path, const std::string& bytes = gifBytes()) {
        set(path, Reply::picture(bytes, "image/gif"));
    }
    // "127.0.0.1:<port>" + path: an address as typed, without the scheme.
    std::string address(const std::string& path) const;
    // The targets requested, in order ("HEAD /a.gif" for header requests).
    std::vector<std::string> requested() const;
    // How often `path` was asked for, by any method.
    int count(const std::string& path) const;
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
