// The real main window on the offscreen platform, working directories of its own, message
// boxes and the login dialog answered by the test, and a scripted site on 127.0.0.1.
#pragma once

#include "message_recorder.h"
#include "site_crawl.h"
#include "url_helpers.h"
#include "website.h"

#include "local_site.h"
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
