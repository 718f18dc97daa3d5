// Log memory: the real window logs a million lines in one run of a real crawl, then the Log
// tab is shown, all of it selected and copied; printed are the lines logged, the log file's
// size, the run's time and the process's peak resident size (VmHWM). Each round is a fresh
// process, so one round's peak is not another's. With --baseline the same rounds run again with
// the tab keeping every line (its limit lifted, as before it had one), for comparison.
//
// The site, served by a process of its own on loopback: an index page linking `pages` pages,
// each made of malformed <IMG> tags and links back to the index (already walked), one log line
// each, so the crawl logs about a million lines from about a hundred requests.
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/log_memory/log_memory
//       [--lines N] [--rounds R] [--baseline]
#include "activity_log.h"
#include "bench_support.h"
#include "message_recorder.h"
#include "website.h"

#include <httplib.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Lines on each page: half malformed tags, half links to the index.
constexpr int linesPerPage = 10000;

struct Options {
    long lines = 1000000;
    int rounds = 3;
    bool baseline = false;
    bool one = false;     // a round's own process
    bool noLimit = false; // in it: the tab keeps every line
};

// What one round measured.
struct Round {
    long linesLogged = 0;
    long fileLines = 0;
    long fileBytes = 0;
    int files = 0;
    long tabLines = 0;
    long copiedChars = 0;
    double runSeconds = 0;
    double showSeconds = 0;
    double copySeconds = 0;
    long peakKiB = 0;
};

class LogSite {
public:
    explicit LogSite(int pages) {
        int fds[2];
        if (pipe(fds) != 0)
            bench::die("pipe failed", "");
        child_ = fork();
        if (child_ < 0)
            bench::die("fork failed", "");
        if (child_ == 0) {
            close(fds[0]);
            serve(pages, fds[1]);
            _exit(0);
        }
        close(fds[1]);
        if (read(fds[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_))
            bench::die("the site server did not start", "");
        close(fds[0]);
    }
    ~LogSite() {
        kill(child_, SIGTERM);
        waitpid(child_, nullptr, 0);
    }
    LogSite(const LogSite&) = delete;
    LogSite& operator=(const LogSite&) = delete;

    std::string start() const { return "127.0.0.1:" + std::to_string(port_) + "/index.html"; }

private:
    static void serve(int pages, int portPipe) {
        std::string index = "<HTML><BODY>\n";
        for (int p = 0; p < pages; ++p)
            index += "<A HREF=\"p" + std::to_string(p) + ".html\">" + std::to_string(p) + "</A>\n";
        index += "</BODY></HTML>\n";
        std::string page = "<HTML><BODY>\n";
        for (int i = 0; i < linesPerPage / 2; ++i)
            page += "<IMG>\n";
        for (int i = 0; i < linesPerPage / 2; ++i)
            page += "<A HREF=\"index.html\">back</A>\n";
        page += "</BODY></HTML>\n";
        httplib::Server server;
        server.Get("/index.html", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(index, "text/html");
        });
        server.Get(R"(/p\d+\.html)", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        if (write(portPipe, &port, sizeof port) != static_cast<ssize_t>(sizeof port))
            _exit(1);
        close(portPipe);
        server.listen_after_bind();
    }

    pid_t child_ = -1;
    int port_ = 0;
};

// The window with every line the crawl logs counted on its way to the Log tab.
class CountingWindow : public TfrmWebsite {
public:
    void addToLog(const std::string& text) override {
        ++logged;
        TfrmWebsite::addToLog(text);
    }
    long logged = 0;
};

// One round, in this process: prints its figures on one line for the parent to read.
int runRound(const Options& options) {
    bench::ScratchDir scratch("gleanery_log_memory_");
    const int pages = static_cast<int>((options.lines + linesPerPage - 1) / linesPerPage);
    LogSite site(pages); // forked before Qt starts any thread
    const std::string state = scratch.file("state");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string runtime = scratch.file("runtime");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("GLEANERY_REGISTRY", scratch.file("settings.reg").c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "log_memory";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    setProgramTexts();

    Round r;
    {
        MessageRecorder boxes;
        auto* form = new CountingWindow;
        if (options.noLimit)
            ActivityLog::of(form->textLog).setLinesKept(0);
        form->show();
        const std::string incoming = scratch.file("incoming");
        fs::create_directories(incoming);
        form->incomingDir->setText(QString::fromStdString(incoming));
        const std::string xfer = scratch.file("xfer");
        fs::create_directories(xfer);
        form->xferDir->setText(QString::fromStdString(xfer));
        form->recurseDepth->setText("3");
        form->urlSelector->setEditText(QString::fromStdString(site.start()));
        QApplication::processEvents();

        r.runSeconds = bench::secondsOf([&] { form->btnGo->click(); });
        r.linesLogged = form->logged;
        // The tab as a click shows it: current, laid out and painted.
        r.showSeconds = bench::secondsOf([&] {
            form->PageControl1->setCurrentWidget(form->tabLog);
            form->repaint();
            QApplication::processEvents();
        });
        r.copySeconds = bench::secondsOf([&] {
            form->textLog->selectAll();
            form->textLog->copy();
            r.copiedChars = QGuiApplication::clipboard()->text().size();
        });
        r.tabLines = form->textLog->document()->blockCount();
        for (const QString& text : boxes.texts())
            std::fprintf(stderr, "message box: %s\n", text.toLocal8Bit().constData());
        r.peakKiB = bench::statusKiB("VmHWM");
        delete form; // the file is written out
    }
    const fs::path log = fs::path(state) / "gleanery" / "activity.log";
    for (const fs::path& f : {log, fs::path(log.string() + ".1"), fs::path(log.string() + ".2")}) {
        if (!fs::exists(f))
            continue;
        ++r.files;
        r.fileBytes += static_cast<long>(fs::file_size(f));
        std::ifstream in(f, std::ios::binary);
        r.fileLines +=
            std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    }
    std::printf("%ld %ld %ld %d %ld %ld %.3f %.3f %.3f %ld\n", r.linesLogged, r.fileLines,
                r.fileBytes, r.files, r.tabLines, r.copiedChars, r.runSeconds, r.showSeconds,
                r.copySeconds, r.peakKiB);
    return 0;
}

// Runs one round in a fresh process (this program with --one) and reads its figures.
bool roundInChild(const char* self, const Options& options, bool noLimit, Round& r) {
    std::string command = std::string("'") + self + "' --one --lines " +
                          std::to_string(options.lines) + (noLimit ? " --no-limit" : "");
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return false;
    const int got = std::fscanf(out, "%ld %ld %ld %d %ld %ld %lf %lf %lf %ld", &r.linesLogged,
                                &r.fileLines, &r.fileBytes, &r.files, &r.tabLines, &r.copiedChars,
                                &r.runSeconds, &r.showSeconds, &r.copySeconds, &r.peakKiB);
    return pclose(out) == 0 && got == 10;
}

double mib(long bytes) {
    return bytes / 1048576.0;
}

void printRounds(const char* title, const std::vector<Round>& rounds) {
    std::printf("== %s\n", title);
    std::printf("%6s %10s %10s %10s %6s %9s %11s %8s %8s %8s %10s\n", "round", "logged",
                "file lines", "file MiB", "files", "tab lines", "copied chr", "run s", "show s",
                "copy s", "peak MiB");
    std::vector<double> peaks;
    std::vector<double> runs;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const Round& r = rounds[i];
        std::printf("%6zu %10ld %10ld %10.1f %6d %9ld %11ld %8.2f %8.3f %8.3f %10.1f\n", i + 1,
                    r.linesLogged, r.fileLines, mib(r.fileBytes), r.files, r.tabLines,
                    r.copiedChars, r.runSeconds, r.showSeconds, r.copySeconds, r.peakKiB / 1024.0);
        peaks.push_back(r.peakKiB / 1024.0);
        runs.push_back(r.runSeconds);
    }
    if (rounds.empty())
        return;
    std::printf("peak RSS: median %.1f MiB (%.1f to %.1f); run: median %.2f s (%.2f to %.2f)\n",
                bench::median(peaks), *std::min_element(peaks.begin(), peaks.end()),
                *std::max_element(peaks.begin(), peaks.end()), bench::median(runs),
                *std::min_element(runs.begin(), runs.end()),
                *std::max_element(runs.begin(), runs.end()));
}
} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lines" && i + 1 < argc)
            options.lines = std::max(1L, std::atol(argv[++i]));
        else if (arg == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--baseline")
            options.baseline = true;
        else if (arg == "--one")
            options.one = true;
        else if (arg == "--no-limit")
            options.noLimit = true;
        else {
            std::fprintf(stderr, "usage: log_memory [--lines N] [--rounds R] [--baseline]\n");
            return 2;
        }
    }
    if (options.one)
        return runRound(options);

    const std::string self = fs::canonical("/proc/self/exe").string();
    std::printf("The window logs about %ld lines in one crawl of a local site, then the Log tab "
                "is shown, selected and copied; one process a round.\n\n",
                options.lines);
    std::fflush(stdout);
    const auto rounds = [&](bool noLimit) {
        std::vector<Round> all;
        for (int i = 0; i < options.rounds; ++i) {
            Round r;
            if (!roundInChild(self.c_str(), options, noLimit, r))
                bench::die("a round failed", noLimit ? "without the limit" : "with the limit");
            all.push_back(r);
        }
        return all;
    };
    printRounds("the Log tab keeping the newest lines (as shipped)", rounds(false));
    if (options.baseline) {
        std::printf("\n");
        printRounds("baseline: the Log tab keeping every line", rounds(true));
    }
    std::printf("\ntarget: peak under 150 MB (143.1 MiB)\n");
    return 0;
}
