// The archive's costs, timed as people run the program: gleanery-crawl as whole processes on a
// generated site of 200 pages and 1,000 JPEG pictures that Debian's nginx serves on loopback,
// its access log giving each reply's $body_bytes_sent.
//   - a second run with --skip-earlier on the first run's archive requests no picture
//   - a 4000 x 100 JPEG of 1 MB with --min-pixels 300x300 costs at most 64 KiB on the wire
//   - hashing adds at most 5% to a crawl's CPU time: the same crawl, in turns, R rounds, with an
//     archive out of use (nothing hashed), with that and --skip-duplicates (every picture
//     hashed, for the run's own duplicates) and, for the whole cost of the archive, with a
//     usable one (every picture hashed, sized and recorded)
//   - the archive holds under 300 bytes a picture
// It exits 1 when a check fails, after printing everything.
//
//   archive_bench [--rounds R]   (R: 7)
#include "bench_site.h"
#include "bench_support.h"
#include "loopback.h"
#include "nginx_run.h"
#include "process_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
struct LogLine {
    std::string uri;
    int status = 0;
    long bytes = 0;
};

// The access log from line `from` on: "URI STATUS BYTES".
std::vector<LogLine> readLog(const std::string& path, std::size_t from) {
    std::vector<LogLine> lines;
    std::ifstream in(path);
    std::string text;
    for (std::size_t n = 0; std::getline(in, text); ++n) {
        if (n < from)
            continue;
        std::istringstream fields(text);
        LogLine l;
        fields >> l.uri >> l.status >> l.bytes;
        lines.push_back(l);
    }
    return lines;
}

std::size_t lineCount(const std::string& path) {
    std::ifstream in(path);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// A baseline JPEG's first segments for 4000 x 100, filled out to 1 MB.
std::string wideJpeg() {
    std::string s = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    s += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    s += std::string("\xFF\xC0\x00\x0B\x08\x00\x64\x0F\xA0\x01\x01\x11\x00", 13);
    s.resize(1 << 20, '\x5A');
    return s;
}

bool check(bool ok, const std::string& what) {
    std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    return ok;
}

std::string range(const std::vector<double>& v) {
    if (v.empty())
        return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.3f s (%.3f to %.3f)", bench::median(v),
                  *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    return text;
}
} // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: archive_bench [--rounds R]\n");
            return 2;
        }
    }
    bench::ScratchDir scratch("gleanery-archive-bench");
    const BenchSite site = BenchSite::thousandPictures();
    const fs::path root = scratch.path() / "site";
    site.write(root);
    std::ofstream(root / "wide.html") << "<html><IMG SRC=\"wide.jpg\"></html>";
    std::ofstream(root / "wide.jpg", std::ios::binary) << wideJpeg();

    const int port = freeLoopbackPort();
    const std::string accessLog = scratch.file("access.log");
    std::ostringstream http;
    http << "    log_format sent '$request_uri $status $body_bytes_sent';\n"
         << "    access_log " << accessLog << " sent;\n"
         << "    etag off;\n"
         << "    types { text/html html; image/jpeg jpg; }\n"
         << "    server {\n"
         << "        listen 127.0.0.1:" << port << ";\n"
         << "        keepalive_timeout 65;\n"
         << "        root " << root.string() << ";\n"
         << "    }\n";
    NginxRun nginx(scratch.path() / "nginx", http.str(), {port});

    const std::string hive = scratch.file("missing.reg");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"XDG_STATE_HOME", scratch.file("state")},
        {"XDG_DATA_HOME", scratch.file("data")},
        {"GLEANERY_REGISTRY", hive}};
    int runNumber = 0;
    auto crawl = [&](const std::string& url, const std::string& archive,
                     const std::vector<std::string>& extra) {
        const fs::path into = scratch.path() / ("run" + std::to_string(runNumber++));
        std::vector<std::string> args{GLEANERY_CRAWL_PATH, "--registry", hive, "--depth", "3",
                                      "--incoming", (into / "in").string(), "--transfer",
                                      (into / "xfer").string(), "--yes", "--archive", archive};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        bench::ProcessRun run = bench::runProcess(args, (into.string() + ".out"), env);
        if (run.status != 0)
            bench::die("gleanery-crawl failed", into.string() + ".out");
        std::error_code ec;
        fs::remove_all(into, ec); // the next run starts from an empty folder
        return run;
    };
    const std::string start = BenchSite::startUrl(port);
    bool ok = true;

    // 1. A second run with --skip-earlier.
    const std::string archive = scratch.file("archive.sqlite3");
    crawl(start, archive, {"--skip-earlier"});
    std::size_t mark = lineCount(accessLog);
    crawl(start, archive, {"--skip-earlier"});
    long pictureRequests = 0, pageRequests = 0;
    for (const LogLine& l : readLog(accessLog, mark))
        (l.uri.find(".jpg") != std::string::npos ? pictureRequests : pageRequests) += 1;
    const auto archiveBytes = static_cast<double>(fs::file_size(archive));
    std::printf("second run with --skip-earlier: %ld picture requests, %ld page requests\n",
                pictureRequests, pageRequests);
    std::printf("archive: %.0f bytes for %d pictures, %.1f bytes a picture\n", archiveBytes,
                site.pictureCount(), archiveBytes / site.pictureCount());

    // 2. A wide picture cut at its header.
    mark = lineCount(accessLog);
    crawl("http://127.0.0.1:" + std::to_string(port) + "/wide.html",
          scratch.file("wide.sqlite3"), {"--min-pixels", "300x300"});
    long wideBytes = -1;
    for (const LogLine& l : readLog(accessLog, mark))
        if (l.uri == "/wide.jpg")
            wideBytes = l.bytes;
    std::printf("4000 x 100 JPEG of 1 MB with --min-pixels 300x300: nginx sent %ld bytes\n",
                wideBytes);

    // 3. CPU with hashing and without, in turns; each run on a fresh archive.
    const std::string notADatabase = scratch.file("not-a-database");
    std::ofstream(notADatabase) << "this file is no database, so nothing is hashed\n";
    std::vector<double> cpuOn, cpuOff, cpuHash, wallOn, wallOff, wallHash;
    for (int r = 0; r < rounds; ++r) {
        const std::string fresh = scratch.file("fresh" + std::to_string(r) + ".sqlite3");
        const bench::ProcessRun off = crawl(start, notADatabase, {});
        const bench::ProcessRun hashed = crawl(start, notADatabase, {"--skip-duplicates"});
        const bench::ProcessRun on = crawl(start, fresh, {});
        cpuOff.push_back(off.cpu);
        wallOff.push_back(off.wall);
        cpuHash.push_back(hashed.cpu);
        wallHash.push_back(hashed.wall);
        cpuOn.push_back(on.cpu);
        wallOn.push_back(on.wall);
    }
    std::printf("crawl of the site, %d rounds in turns (median, range):\n", rounds);
    std::printf("  nothing hashed       CPU %s  wall %s\n", range(cpuOff).c_str(), range(wallOff).c_str());
    std::printf("  every picture hashed CPU %s  wall %s\n", range(cpuHash).c_str(), range(wallHash).c_str());
    std::printf("  archive in use       CPU %s  wall %s\n", range(cpuOn).c_str(), range(wallOn).c_str());
    const double ratio = bench::median(cpuHash) / std::max(1e-9, bench::median(cpuOff));
    const double archiveRatio = bench::median(cpuOn) / std::max(1e-9, bench::median(cpuOff));
    std::printf("  CPU ratios to nothing hashed: hashing %.3f, the whole archive %.3f\n", ratio,
                archiveRatio);

    std::printf("checks:\n");
    ok &= check(pictureRequests == 0, "the second run requests no picture");
    ok &= check(wideBytes >= 0 && wideBytes <= 64 * 1024,
                "the wide picture costs at most 64 KiB on the wire");
    ok &= check(ratio <= 1.05, "hashing adds at most 5% to the crawl's CPU time");
    ok &= check(archiveBytes / site.pictureCount() < 300, "under 300 bytes a picture");
    return ok ? 0 : 1;
}
