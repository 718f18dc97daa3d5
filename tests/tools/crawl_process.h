// The built gleanery-crawl run by a test as a user runs it: its own arguments, pipes on its
// three standard streams, an environment of the test's own (HOME, the configuration folder
// and TMPDIR inside the test's folder, no GLEANERY_REGISTRY), and signals sent to it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class CrawlProcess {
public:
    // Starts the program with `args`; `input` is written to its standard input, which is
    // then closed. `home` is the folder HOME and XDG_CONFIG_HOME (home/.config) point into.
    CrawlProcess(const std::vector<std::string>& args, const std::string& home,
                 const std::string& input = {});
    ~CrawlProcess(); // a program still running is killed
    CrawlProcess(const CrawlProcess&) = delete;
    CrawlProcess& operator=(const CrawlProcess&) = delete;

    // Reads standard output until it holds `text`; false when the output ended first.
    bool waitForOutput(const std::string& text);
    void sendSignal(int signo);
    pid_t pid() const { return pid_; }
    // Reads both outputs to their end and waits; the exit status (128 + the signal when a
    // signal ended it).
    int finish();

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    std::vector<std::string> outLines() const { return lines(out_); }
    std::vector<std::string> errLines() const { return lines(err_); }
    // Standard output without the status lines: the window's Log tab.
    std::vector<std::string> logLines() const;

    static std::vector<std::string> lines(const std::string& text);

private:
    // Reads what is there from the open outputs, waiting until something is.
    void readSome();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    int status_ = -1;
};

// Runs the program to its end.
struct CrawlResult {
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> outLines;
    std::vector<std::string> errLines;
    std::vector<std::string> logLines;
};
CrawlResult runCrawl(const std::vector<std::string>& args, const std::string& home,
                     const std::string& input = {});
