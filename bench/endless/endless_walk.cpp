// Endless-site walk: a generated site with no bottom, crawled at Depth 100000000 for a fixed
// time by the real window and then by gleanery-crawl, each stopped with Stop (the button, or
// Ctrl+C for the command line). Printed every few seconds: pages served, how deep the walk is,
// the page text its open levels hold, and the resident size; at the end, how long Stop took.
//
// Every page embeds one shared picture and has two links, so the walk never runs out of pages:
// a page's name records the path that led to it (its depth and the depths at which the second
// link was taken), so no two paths meet and the visited rule never ends a branch early. Each
// page carries `--page-kib` of filler text, so the open levels reach the walk's page-text
// budget within the run and the walk goes on at that depth, next to it, for the rest of it.
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/endless/endless_walk
//       [--seconds 60] [--page-kib 8] [--window-only | --cli-only]
#include "message_recorder.h"
#include "site_crawl.h"
#include "website.h"

#include "forked_site.h"

#include <httplib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
// Both runs are on by default, and each of the two "only" flags works by switching the other run
// off.
struct Options {
    int seconds = 60;
    int pageKiB = 8;
    bool window = true;
    bool cli = true;
};

// Written by the request handlers in the server process and read by the bench while a crawl is
// going on, hence atomics.
struct Served {
    std::atomic<long> pages{0};
    std::atomic<long> deepest{0};
};

// "/w/D-b1-b2.html": depth D, the second link taken at depths b1, b2, ...
std::string pageName(long depth, const std::string& branches) {
    // The branch list is carried along unchanged by a first link and grows by one entry at a
    // second link. Second, first, second from 0.html gives 1-0.html, 2-0.html, 3-0-2.html.
    return std::to_string(depth) + branches + ".html";
}

class EndlessSite {
public:
    explicit EndlessSite(int pageKiB)
        : site_([pageKiB](Served& served, int portPipe) { serve(pageKiB, &served, portPipe); }) {}
    std::string start() const {
        return "127.0.0.1:" + std::to_string(site_.port()) + "/w/" + pageName(0, "");
    }
    long pagesServed() const { return site_.counters().pages.load(); }
    long deepest() const { return site_.counters().deepest.load(); }
    // Both runs walk the same server, so each one zeroes the counters before its crawl starts. The
    // two stores are separate, so call it only while nothing is being fetched.
    void reset() {
        site_.counters().pages = 0;
        site_.counters().deepest = 0;
    }

private:
    // Runs in the server process. The handlers refer to the picture, the filler and the counters
    // by reference, so those must live as long as the server listens.
    static void serve(int pageKiB, Served* served, int portPipe) {
        // A 1x1 GIF: the picture is fetched once, the walk is about pages.
        const std::string picture("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                                  "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                  35);
        // Inside an HTML comment the filler adds bytes but no links. At 8 KiB it is 8192 letters,
        // built once and shared by all pages.
        const std::string filler = "<!-- " + std::string(std::size_t(pageKiB) * 1024, 'f') + " -->\n";
        httplib::Server server;
        // The inner group does not capture, so the second match is the whole branch list, empty
        // when no second link was taken: 3-0-2.html gives 3 and "-0-2".
        server.Get(R"(/w/(\d+)((?:-\d+)*)\.html)",
                   [&](const httplib::Request& req, httplib::Response& res) {
                       const long depth = std::stol(req.matches[1]);
                       const std::string branches = req.matches[2];
                       ++served->pages;
                       long deepest = served->deepest.load();
                       // Raises the maximum without a lock. A failed exchange reloads `deepest`,
                       // so with depth 7 against 5, if another request stores 9 first, the loop
                       // sees 9 and ends without lowering it.
                       while (depth > deepest && !served->deepest.compare_exchange_weak(deepest, depth)) {
                       }
                       std::string page = "<HTML><BODY><IMG SRC=\"/pic.gif\">\n" + filler;
                       // The links are relative, so they stay under /w/. Page 2-0.html links to
                       // 3-0.html and, with its own depth added to the list, to 3-0-2.html.
                       page += "<A HREF=\"" + pageName(depth + 1, branches) + "\">on</A>\n";
                       page += "<A HREF=\"" +
                               pageName(depth + 1, branches + "-" + std::to_string(depth)) +
                               "\">aside</A>\n</BODY></HTML>\n";
                       res.set_content(page, "text/html");
                   });
        server.Get("/pic.gif", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(picture, "image/gif");
        });
        bench::listenAndTellPort(server, portPipe);
    }

    bench::ForkedSite<Served> site_;
};

// The colon test keeps a field from matching a longer name that starts the same way. Returns -1
// when the status file cannot be read or lacks the field.
long statusKiB(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

fs::path freshDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("gleanery_endless_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void printHeader() {
    std::printf("%8s %10s %12s %10s %14s %12s\n", "time (s)", "pages", "deepest link", "open",
                "page text MiB", "RSS (MiB)");
}

// A negative `open` means the walk's inner state cannot be read, as with a crawler in another
// process; both columns then show a dash.
void printRow(double t, long pages, long deepest, long open, double heldMiB, long rssKiB) {
    if (open < 0)
        std::printf("%8.0f %10ld %12ld %10s %14s %12.1f\n", t, pages, deepest, "-", "-",
                    rssKiB / 1024.0);
    else
        std::printf("%8.0f %10ld %12ld %10ld %14.1f %12.1f\n", t, pages, deepest, open, heldMiB,
                    rssKiB / 1024.0);
    std::fflush(stdout);
}

// btnGoClick returns only when the run has ended, so the rows and the press of Stop come from a
// timer that fires while the crawl lets events through.
void runWindow(const Options& options, EndlessSite& site) {
    std::printf("== the window, Depth 100000000, %d s, pages of %d KiB\n", options.seconds,
                options.pageKiB);
    MessageRecorder boxes;
    auto* form = new TfrmWebsite;
    form->show();
    const fs::path incoming = freshDir("incoming");
    const fs::path xfer = freshDir("xfer");
    form->incomingDir->setText(QString::fromStdString(incoming.string()));
    form->xferDir->setText(QString::fromStdString(xfer.string()));
    form->recurseDepth->setText("100000000");
    form->walkOffsite->setChecked(true);
    form->getTwice->setChecked(true);
    form->chkSameName->setChecked(false);
    form->chkMinSize->setChecked(false);
    form->isProxy->setChecked(false);
    form->urlSelector->setEditText(QString::fromStdString(site.start()));
    site.reset();

    printHeader();
    const auto started = Clock::now();
    // Left at its default value until Stop is pressed; that value is the test for "not pressed
    // yet" here and after the run.
    Clock::time_point stopPressed;
    long peakRss = 0;
    int nextRow = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double t = since(started);
        if (t < nextRow)
            return;
        // Moves on by a fixed step, not from the current time, so rows missed during a long pause
        // are made up on the next ticks: at 12 s with row 5 still due, rows 5 and 10 follow one
        // another.
        nextRow += 5;
        const long rss = statusKiB(getpid(), "VmRSS");
        peakRss = std::max(peakRss, rss);
        printRow(t, site.pagesServed(), site.deepest(),
                 static_cast<long>(form->crawl().openPageCount()),
                 form->crawl().heldPageBytes() / 1048576.0, rss);
        // Reached only when a row is due, so the run length rounds up to a multiple of 5: 62
        // seconds stops at the row for 65. The clock is read before the click so that the click's
        // own work counts.
        if (t >= options.seconds && stopPressed == Clock::time_point{}) {
            stopPressed = Clock::now();
            form->btnStop->click();
        }
    });
    probe.start(20);
    form->btnGoClick();
    const double stopTook = stopPressed == Clock::time_point{} ? -1 : since(stopPressed);
    probe.stop();
    if (stopTook < 0)
        std::printf("the run ended by itself before Stop\n");
    std::printf("Stop to end of run: %.3f s; peak RSS %.1f MiB; kept: %zu visited addresses, "
                "%d log lines\n",
                stopTook, peakRss / 1024.0, form->crawl().visitedPages.Count(),
                form->textLog->document()->blockCount());
    // Must be read before the form is deleted. The search depends on the crawler's exact wording;
    // if that changes, this reports "none".
    const std::string log = form->textLog->toPlainText().toStdString();
    std::printf("budget lines in the log: %s\n",
                log.find("Page not fetched -- the pages open above it hold more than") !=
                        std::string::npos
                    ? "yes"
                    : "none");
    for (const QString& text : boxes.texts())
        std::printf("message box: %s\n", text.toLocal8Bit().constData());
    delete form;
    fs::remove_all(incoming);
    fs::remove_all(xfer);
}

void runCommandLine(const Options& options, EndlessSite& site) {
    std::printf("\n== gleanery-crawl, --depth 100000000, %d s, pages of %d KiB\n",
                options.seconds, options.pageKiB);
    const fs::path incoming = freshDir("cli_incoming");
    const fs::path output = fs::temp_directory_path() / "gleanery_endless_cli.out";
    const fs::path hive = fs::temp_directory_path() / "gleanery_endless_cli.reg";
    fs::remove(hive);
    site.reset();
    const std::string address = "http://" + site.start();
    const pid_t child = fork();
    // The process may have several threads by now, so the child only redirects its streams and
    // calls exec, using strings built before the fork.
    if (child == 0) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        // With empty input, nothing the program reads can wait on the terminal.
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        execl(GLEANERY_CRAWL_PATH, "gleanery-crawl", "--registry", hive.c_str(), "--depth",
              "100000000", "--incoming", incoming.c_str(), "--yes", address.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit skips the flush of stdio buffers copied from the
        // parent, which would write the parent's pending heading into the output file as well.
        _exit(127);
    }
    printHeader();
    const auto started = Clock::now();
    long peakRss = 0;
    int status = 0;
    double stopTook = -1;
    // From 5 s on: just after the fork the child still counts the window's pages as its own.
    for (int row = 5;; row += 5) {
        // Polls every 20 ms until the row is due. WNOHANG returns 0 while the child runs; once it
        // returns the child's id, the child is reaped and must not be signalled.
        while (since(started) < row) {
            if (waitpid(child, &status, WNOHANG) == child) {
                std::printf("gleanery-crawl ended by itself (status %d)\n", status);
                fs::remove_all(incoming);
                return;
            }
            usleep(20000);
        }
        const long rss = statusKiB(child, "VmRSS");
        peakRss = std::max(peakRss, rss);
        printRow(since(started), site.pagesServed(), site.deepest(), -1, 0, rss);
        // Checked once per row, so the run lasts at least 5 s and rounds up as in the window.
        if (row >= options.seconds) {
            const auto stopSent = Clock::now();
            // The signal a terminal sends for Ctrl+C. The wait after it blocks, so the time
            // measured is not rounded to the polling step.
            kill(child, SIGINT);
            waitpid(child, &status, 0);
            stopTook = since(stopSent);
            break;
        }
    }
    long lines = 0;
    bool budgetLine = false;
    {
        std::ifstream in(output);
        std::string line;
        while (std::getline(in, line)) {
            ++lines;
            budgetLine = budgetLine ||
                         line.find("Page not fetched -- the pages open above it") !=
                             std::string::npos;
        }
    }
    // A normal exit prints its code; death by a signal prints the signal number negated, so an
    // unhandled SIGINT shows as -2.
    std::printf("Ctrl+C to exit: %.3f s, exit status %d; peak RSS %.1f MiB; %ld lines printed; "
                "budget lines: %s\n",
                stopTook, WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status),
                peakRss / 1024.0, lines, budgetLine ? "yes" : "none");
    fs::remove_all(incoming);
    fs::remove(output);
    fs::remove(hive);
}
} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value but comes last fails this test and ends up at the usage
        // message with exit code 2.
        if (arg == "--seconds" && i + 1 < argc)
            options.seconds = std::atoi(argv[++i]);
        else if (arg == "--page-kib" && i + 1 < argc)
            options.pageKiB = std::atoi(argv[++i]);
        else if (arg == "--window-only")
            options.cli = false;
        else if (arg == "--cli-only")
            options.window = false;
        else {
            std::fprintf(stderr, "usage: endless_walk [--seconds N] [--page-kib K] "
                                 "[--window-only | --cli-only]\n");
            return 2;
        }
    }
    // The environment is set before the site is forked and before QApplication is made, so Qt
    // reads it at startup and gleanery-crawl inherits it later.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path hive = fs::temp_directory_path() / "gleanery_endless_registry.reg";
    // A settings file left by an earlier run would otherwise carry over into this one.
    fs::remove(hive);
    qputenv("GLEANERY_REGISTRY", QByteArray::fromStdString(hive.string()));
    // Nor the user's activity log.
    const fs::path state = fs::temp_directory_path() / "gleanery_endless_state";
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state.string()));
    // A fork copies only the calling thread, so a lock held by another thread at that moment would
    // stay locked in the server process.
    EndlessSite site(options.pageKiB); // forked before Qt starts any thread
    QApplication app(argc, argv);
    setProgramTexts();
    if (options.window)
        runWindow(options, site);
    if (options.cli)
        runCommandLine(options, site);
    fs::remove(hive);
    return 0;
}
