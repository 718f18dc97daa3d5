// Crawl benchmark: the real window on the offscreen platform walks a generated site served on
// loopback, then wget -r walks the same site with the same depth and accept list; the wall
// times are printed side by side. A second, larger site shows the crawl's memory over 10,000
// pages (resident set size printed at intervals). The site is served by a process of its own,
// so the CPU time and memory printed are the crawler's alone. The machine should be otherwise
// idle: the window's painting and text layout are CPU work that suffers most from a busy one.
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/crawl/crawl_bench [--compare-only|--memory-only]
#include "message_recorder.h"
#include "nmhttp.h"
#include "site_crawl.h"
#include "website.h"

#include "forked_site.h"

#include <httplib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// A tree of pages: page n links to pages n*fanout+1 .. n*fanout+fanout below `pages`, and
// embeds `pictures` pictures of its own (or one picture shared by every page).
struct Site {
    int pages = 0;
    int fanout = 0;
    int pictures = 0;
    bool sharedPicture = false;
};

std::string pictureBytes() {
    // A real JPEG, so the gallery's first picture decodes as it would on a real site.
    const fs::path file = fs::temp_directory_path() / "gleanery_bench_picture.jpg";
    if (!fs::exists(file))
        std::system(
            ("convert -size 96x64 gradient:red-blue -quality 85 " + file.string() + " 2>/dev/null")
                .c_str());
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) // 1x1 GIF when ImageMagick is missing
        bytes = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                            "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                            35);
    return bytes;
}

// Counters the server process shares with the bench.
struct Served {
    std::atomic<long> pages{0};
    std::atomic<long> pictures{0};
};

// The site runs in a process of its own, so that the crawler's figures (wall time, CPU time,
// resident size) are the crawler's alone, as wget's are wget's.
class SiteServer {
public:
    explicit SiteServer(const Site& site)
        : site_([site](Served& served, int portPipe) { serve(site, &served, portPipe); }) {}
    int port() const { return site_.port(); }
    std::string start() const { return "127.0.0.1:" + std::to_string(port()) + "/p/0.html"; }
    long pagesServed() const { return site_.counters().pages.load(); }
    long picturesServed() const { return site_.counters().pictures.load(); }

private:
    static void serve(const Site& site, Served* served, int portPipe) {
        const std::string picture = pictureBytes();
        httplib::Server server;
        server.Get(R"(/p/(\d+)\.html)", [&](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            if (n >= site.pages) {
                res.status = 404;
                return;
            }
            ++served->pages;
            res.set_content(pageText(site, n), "text/html");
        });
        auto sendPicture = [&](const httplib::Request&, httplib::Response& res) {
            ++served->pictures;
            res.set_content(picture, "image/jpeg");
        };
        server.Get(R"(/p/i\d+_\d+\.jpg)", sendPicture);
        server.Get("/shared.jpg", sendPicture);
        // Both clients meet the same server.
        bench::listenAndTellPort(server, portPipe);
    }

    static std::string pageText(const Site& site, int n) {
        std::string page =
            "<HTML><HEAD><TITLE>Page " + std::to_string(n) + "</TITLE></HEAD><BODY>\n";
        for (int k = 0; k < site.pictures; ++k)
            page += site.sharedPicture ? "<IMG SRC=\"/shared.jpg\">\n"
                                       : "<IMG SRC=\"i" + std::to_string(n) + "_" +
                                             std::to_string(k) + ".jpg\" ALT=\"picture\">\n";
        for (int c = 1; c <= site.fanout; ++c) {
            const long child = static_cast<long>(n) * site.fanout + c;
            if (child < site.pages)
                page += "<A HREF=\"" + std::to_string(child) + ".html\">page " +
                        std::to_string(child) + "</A><BR>\n";
        }
        page += "</BODY></HTML>\n";
        return page;
    }

    bench::ForkedSite<Served> site_;
};

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The machine's load beside the figures: a busy machine slows the window's painting and text
// layout most, so figures are only comparable at a like load.
void printLoad() {
    std::ifstream load("/proc/loadavg");
    std::string one, five, fifteen;
    load >> one >> five >> fifteen;
    std::printf("load average: %s, %s, %s\n", one.c_str(), five.c_str(), fifteen.c_str());
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long countFiles(const fs::path& dir) {
    long n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += e.is_regular_file();
    return n;
}

fs::path freshDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("gleanery_bench_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void prepare(TfrmWebsite& form, const fs::path& incoming, const fs::path& xfer,
             const std::string& start, const char* depth, bool getTwice) {
    form.incomingDir->setText(QString::fromStdString(incoming.string()));
    form.xferDir->setText(QString::fromStdString(xfer.string()));
    form.recurseDepth->setText(QString::fromLatin1(depth));
    form.walkOffsite->setChecked(true);
    form.getTwice->setChecked(getTwice);
    form.chkSameName->setChecked(false);
    form.chkMinSize->setChecked(false);
    form.isProxy->setChecked(false);
    form.urlSelector->setEditText(QString::fromStdString(start));
}

void compareWithWget(TfrmWebsite& form) {
    const Site site{307, 17, 10, false}; // 1 + 17 + 289 pages, three levels
    SiteServer server(site);
    const fs::path incoming = freshDir("incoming");
    const fs::path xfer = freshDir("xfer");
    prepare(form, incoming, xfer, server.start(), "3", false);

    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    form.btnGoClick();
    const double ours = seconds(std::chrono::steady_clock::now() - t0);
    const double ourCpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    const long ourFiles = countFiles(incoming);

    const fs::path wgetDir = freshDir("wget");
    const std::string command = "wget -q -r -l 3 -nd -e robots=off -A jpg,gif -P " +
                                wgetDir.string() + " http://" + server.start();
    const double childCpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const auto t1 = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double theirs = seconds(std::chrono::steady_clock::now() - t1);
    const double theirCpu = cpuSeconds(RUSAGE_CHILDREN) - childCpu0;
    const long wgetFiles = countFiles(wgetDir);

    printLoad();
    std::printf("site: %d pages, %d pictures each, depth 3, loopback\n", site.pages, site.pictures);
    std::printf("%-10s %10s %10s %10s\n", "", "wall (s)", "CPU (s)", "pictures");
    std::printf("%-10s %10.3f %10.3f %10ld\n", "gleanery", ours, ourCpu, ourFiles);
    std::printf("%-10s %10.3f %10.3f %10ld   (exit %d)\n", "wget -r", theirs, theirCpu, wgetFiles,
                rc);
    std::printf("ratio gleanery / wget: %.2f (target at most 1.20)\n\n", ours / theirs);
    fs::remove_all(incoming);
    fs::remove_all(xfer);
    fs::remove_all(wgetDir);
}

void memoryOverLargeCrawl(TfrmWebsite& form) {
    const Site site{10101, 100, 1, true}; // 1 + 100 + 10000 pages, one shared picture
    SiteServer server(site);
    const fs::path incoming = freshDir("incoming_large");
    const fs::path xfer = freshDir("xfer_large");
    prepare(form, incoming, xfer, server.start(), "3", true);

    printLoad();
    std::printf("crawl of %d pages: resident set size\n", site.pages);
    std::printf("%10s %12s\n", "pages", "RSS (KiB)");
    const long start = residentKiB();
    std::printf("%10d %12ld\n", 0, start);
    long next = 1000;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const long served = server.pagesServed();
        if (served >= next) {
            std::printf("%10ld %12ld\n", served, residentKiB());
            std::fflush(stdout);
            next += 1000;
        }
    });
    probe.start(5);
    const auto t0 = std::chrono::steady_clock::now();
    form.btnGoClick();
    const double took = seconds(std::chrono::steady_clock::now() - t0);
    probe.stop();
    const long end = residentKiB();
    std::printf("%10ld %12ld   (%.2f s, %.0f pages/s)\n", server.pagesServed(), end, took,
                server.pagesServed() / took);
    // What the run keeps by design: the visited list and the log, which is never trimmed.
    std::printf("kept: %zu visited addresses, %d log lines; growth %.2f KiB per page\n\n",
                form.crawl().visitedPages.Count(), form.textLog->document()->blockCount(),
                static_cast<double>(end - start) / static_cast<double>(server.pagesServed()));
    fs::remove_all(incoming);
    fs::remove_all(xfer);
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The bench must not touch the user's stored settings.
    const fs::path hive = fs::temp_directory_path() / "gleanery_bench_registry.reg";
    fs::remove(hive);
    qputenv("GLEANERY_REGISTRY", QByteArray::fromStdString(hive.string()));
    // Nor the user's activity log.
    const fs::path state = fs::temp_directory_path() / "gleanery_bench_state";
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state.string()));
    QApplication app(argc, argv);
    setProgramTexts();
    MessageRecorder boxes; // any box is answered at once and reported below
    auto* form = new TfrmWebsite;
    form->show();

    const std::string only = argc > 1 ? argv[1] : "";
    if (only != "--memory-only")
        compareWithWget(*form);
    if (only != "--compare-only")
        memoryOverLargeCrawl(*form);

    for (const QString& text : boxes.texts())
        std::printf("message box: %s\n", text.toLocal8Bit().constData());
    delete form;
    fs::remove(hive);
    return 0;
}
