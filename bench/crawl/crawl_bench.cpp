// Crawl benchmark: the real window on the offscreen platform walks a generated site served on
// loopback, then wget -r walks the same site with the same depth and accept list; the wall
// times are printed side by side. A second, larger site shows the crawl's memory over 10,000
// pages (resident set size printed at intervals).
//
//   QT_QPA_PLATFORM=offscreen nice build/default/bench/crawl/crawl_bench [--memory-only]
#include "message_recorder.h"
#include "nmhttp.h"
#include "website.h"

#include <httplib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

class SiteServer {
public:
    explicit SiteServer(const Site& site) : site_(site), picture_(pictureBytes()) {
        server_.Get(R"(/p/(\d+)\.html)", [this](const httplib::Request& req,
                                                httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            if (n >= site_.pages) {
                res.status = 404;
                return;
            }
            ++pagesServed;
            std::string page =
                "<HTML><HEAD><TITLE>Page " + std::to_string(n) + "</TITLE></HEAD><BODY>\n";
            for (int k = 0; k < site_.pictures; ++k)
                page += site_.sharedPicture ? "<IMG SRC=\"/shared.jpg\">\n"
                                            : "<IMG SRC=\"i" + std::to_string(n) + "_" +
                                                  std::to_string(k) + ".jpg\" ALT=\"picture\">\n";
            for (int c = 1; c <= site_.fanout; ++c) {
                const long child = static_cast<long>(n) * site_.fanout + c;
                if (child < site_.pages)
                    page += "<A HREF=\"" + std::to_string(child) + ".html\">page " +
                            std::to_string(child) + "</A><BR>\n";
            }
            page += "</BODY></HTML>\n";
            res.set_content(page, "text/html");
        });
        auto picture = [this](const httplib::Request&, httplib::Response& res) {
            ++picturesServed;
            res.set_content(picture_, "image/jpeg");
        };
        server_.Get(R"(/p/i\d+_\d+\.jpg)", picture);
        server_.Get("/shared.jpg", picture);
        // Small replies go out at once; both clients meet the same server.
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) // stop() before the loop runs would be lost
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SiteServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    std::string start() const { return "127.0.0.1:" + std::to_string(port_) + "/p/0.html"; }

    std::atomic<long> pagesServed{0};
    std::atomic<long> picturesServed{0};

private:
    Site site_;
    std::string picture_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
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

    const auto t0 = std::chrono::steady_clock::now();
    form.btnGoClick();
    const double ours = seconds(std::chrono::steady_clock::now() - t0);
    const long ourFiles = countFiles(incoming);

    const fs::path wgetDir = freshDir("wget");
    const std::string command = "wget -q -r -l 3 -nd -e robots=off -A jpg,gif -P " +
                                wgetDir.string() + " http://" + server.start();
    const auto t1 = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double theirs = seconds(std::chrono::steady_clock::now() - t1);
    const long wgetFiles = countFiles(wgetDir);

    std::printf("site: %d pages, %d pictures each, depth 3, loopback\n", site.pages, site.pictures);
    std::printf("%-10s %10s %10s\n", "", "seconds", "pictures");
    std::printf("%-10s %10.3f %10ld\n", "gleanery", ours, ourFiles);
    std::printf("%-10s %10.3f %10ld   (exit %d)\n", "wget -r", theirs, wgetFiles, rc);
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

    std::printf("crawl of %d pages: resident set size\n", site.pages);
    std::printf("%10s %12s\n", "pages", "RSS (KiB)");
    std::printf("%10d %12ld\n", 0, residentKiB());
    long next = 1000;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const long served = server.pagesServed.load();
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
    std::printf("%10ld %12ld   (%.2f s, %.0f pages/s)\n", server.pagesServed.load(), residentKiB(),
                took, server.pagesServed.load() / took);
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
    QApplication app(argc, argv);
    setProgramTexts();
    MessageRecorder boxes; // any box is answered at once and reported below
    auto* form = new TfrmWebsite;
    form->show();

    const bool memoryOnly = argc > 1 && std::string(argv[1]) == "--memory-only";
    if (!memoryOnly)
        compareWithWget(*form);
    memoryOverLargeCrawl(*form);

    for (const QString& text : boxes.texts())
        std::printf("message box: %s\n", text.toLocal8Bit().constData());
    delete form;
    fs::remove(hive);
    return 0;
}
