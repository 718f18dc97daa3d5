// The smallest CrawlHost that runs the crawl engine as the window would: the boxes hold the
// benchmark's settings, tells are counted and dropped, questions are answered Yes, and the run
// reports what went wrong instead of showing it.
#pragma once

#include "crawl_host.h"

#include <string>

class QuietHost : public CrawlHost {
public:
    QuietHost(std::string start, std::string incoming, std::string transfer);

    int logLines = 0;
    int picturesListed = 0;
    std::string firstError; // the first error box, or the error that ended the run

    // ---- live reads ----
    std::string addressText() override { return start_; }
    std::string incomingText() override { return incoming_; }
    std::string transferText() override { return transfer_; }
    std::string depthText() override { return "3"; }
    bool walkOffsiteChecked() override { return true; }
    bool getTwiceChecked() override { return false; }
    bool sameNameChecked() override { return false; }
    bool minSizeChecked() override { return false; }
    std::string minSizeText() override { return {}; }
    bool proxyChecked() override { return false; }
    std::string proxyHostText() override { return {}; }
    std::string proxyPortText() override { return {}; }

    // ---- tells ----
    void runBegins() override {}
    void runEnds() override {}
    void recordHistory(const std::string&) override {}
    void showStatus(const std::string&) override {}
    void addToLog(const std::string&) override { ++logLines; }
    void showProgress(int, int) override {}
    void showProgressPosition(int) override {}
    void showProgressLabel(const std::string&) override {}
    void pictureListed(const std::string&) override { ++picturesListed; }

    // ---- asks ----
    bool askYesNo(const std::string&) override { return true; }
    void showError(const std::string& text) override;
    LoginAnswer askLogin(const LoginAsk&) override { return {}; }
    void restartFromAddressBox() override {}

private:
    std::string start_;
    std::string incoming_;
    std::string transfer_;
};
