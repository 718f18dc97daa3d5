// A documentation site walked to a link depth, side by side: `wget -r -l N`, gleanery-crawl at
// Depth N and the real window (offscreen) at Depth N, each R times in turns, on a site of about
// 350 pages that Debian's nginx serves from a scratch folder (doc_site.h has its shape). For
// each tool it prints the median and the range of: the requests nginx logged, the distinct
// pictures found (by the SHA-256 of the saved bytes), the files saved that are no picture (by
// their first bytes: GIF87a, GIF89a or FF D8 FF), the peak resident size and the wall time. Then
// the checks, for both forms of Gleanery:
//   - every picture wget found (of those the comparison counts, below) is among Gleanery's;
//     what Gleanery finds beyond wget is listed apart and is no failure
//   - no file that is no picture
//   - requests at most 1.2x wget's
//   - peak resident size under 150 MB
// It exits 1 when a check fails, after printing everything.
//
// What the comparison counts: the pictures some page names in a tag of their own (<IMG SRC>
// without srcset or data-src, or <A HREF>), which every tool is meant to see. Pictures named only
// in tags with srcset or data-src, the picture of the 404 page and the badge on the other site
// are listed per tool but not compared: wget reads srcset and not data-src, no tool should read
// an error page, and wget stays on the site (no -H) while Gleanery takes pictures from anywhere.
// The other site is up unless --offsite-down: then its badge cannot be fetched, as happens on
// real sites, and a tool should go on without it.
//
// The depth: Gleanery's Depth N reads the start page (level 0) and the pages up to level N - 1,
// and fetches the pictures those pages show or link, at any level (crawler/site_walk.cpp: a
// page link at level >= Depth is "Depth exceeded", a picture is not). wget -r -l N fetches
// documents up to N links away, but with -A jpg,gif an HTML page N links away is a leaf it
// rejects before fetching it (only the pages that can lead further are exempt from -A), so it
// too reads pages up to N - 1 links away and fetches the pictures up to N links away. The same
// N walks the same distance; the site's own model (DocSite::reachedAt) says what that distance
// holds, and the tutorial's chain of steps shows an N off by one at once.
//
// Peak resident size: ru_maxrss of each tool's process from wait4. Linux counts into it what the
// child held between fork and exec, so the benchmark stays small, prints the figure of a child
// that does nothing as the floor, and runs the window in a process of its own
// (site_walk_window).
//
//   site_walk [--rounds R] [--depth N] [--page-kib K] [--quick] [--no-window] [--explain]
//             [--keep DIR] [--limit S] [--offsite-down] [--crawl PATH] [--window PATH]
//   --rounds: each tool's runs (5). --depth: wget's -l and Gleanery's Depth (5). --page-kib:
//   the size of a page (16). --quick: one round each. --explain: the top 10 addresses each run
//   requested more than once, and those Gleanery requested and wget never did, with the last lines
//   each printed. --keep: the last round's saved files, output and request log of each tool into
//   DIR. --limit: the seconds a run may take before it is stopped (300), which fails its checks.
//   --crawl, --window: another build's gleanery-crawl and site_walk_window (say, of an older tree).
#include "bench_support.h"
#include "doc_site.h"
#include "loopback.h"
#include "nginx_run.h"
#include "process_run.h"
#include "site_server.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
struct Options {
    int rounds = 5;
    int depth = 5;
    int pageKiB = 16; // a documentation page with its navigation and prose
    bool window = true;
    bool explain = false;
    bool offsiteDown = false; // the other site refuses connections
    std::string keep;
    int limit = 300; // seconds a run may take before it is stopped
    // Another build's programs, to set its figures beside these.
    std::string crawlPath = GLEANERY_CRAWL_PATH;
    std::string windowPath = SITE_WALK_WINDOW_PATH;
};

// What one run of one tool did.
struct Walk {
    double wall = 0;      // seconds
    long rssKiB = 0;      // peak resident size of the tool's process
    int status = 0;       // exit status, or 128 + signal
    bool stopped = false; // ran past the time limit and was stopped
    std::vector<SiteServer::Request> requests;
    std::map<std::string, std::string> pictures; // sha256 -> a file saved with those bytes
    std::vector<std::string> notPictures;        // files whose bytes are no GIF or JPEG
    std::string outputFile;
};

struct Tool {
    std::string name;
    // The command for a run that saves into `into`.
    std::function<std::vector<std::string>(const fs::path& into)> command;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<Walk> walks;
};

// Runs the command with its output into `output`, waits for it, and says what it took.
Walk runTool(const Tool& tool, const std::vector<std::string>& args, const fs::path& output,
             int limit) {
    Walk walk;
    walk.outputFile = output.string();
    const bench::ProcessRun run = bench::runProcess(args, walk.outputFile, tool.environment, limit);
    walk.wall = run.wall;
    walk.rssKiB = run.rssKiB;
    walk.status = run.status;
    walk.stopped = run.stopped;
    return walk;
}

bool isPicture(const std::string& head) {
    return head.compare(0, 6, "GIF87a") == 0 || head.compare(0, 6, "GIF89a") == 0 ||
           head.compare(0, 3, "\xFF\xD8\xFF") == 0;
}

// What the tool left in its folder: pictures by their bytes, and everything else.
void survey(const fs::path& dir, Walk& walk) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        QFile file(QString::fromStdString(entry.path().string()));
        if (!file.open(QIODevice::ReadOnly)) {
            walk.notPictures.push_back(entry.path().filename().string() + " (unreadable)");
            continue;
        }
        const std::string head = file.peek(24).toStdString();
        const std::string name = fs::relative(entry.path(), dir).string();
        if (!isPicture(head)) {
            // Its size and first characters say what it is: an error page, a page, a stub.
            std::string begins;
            for (const char c : head)
                begins += c >= ' ' && c <= '~' ? c : '.';
            walk.notPictures.push_back(name + " (" + std::to_string(entry.file_size()) +
                                       " bytes, \"" + begins + "\")");
            continue;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        walk.pictures.emplace(hash.result().toHex().toStdString(), name);
    }
}

using bench::freshDir;
using bench::Spread;
using bench::spreadOf;

std::string shown(const Spread& s, int decimals) {
    char text[96];
    if (s.low == s.high)
        std::snprintf(text, sizeof text, "%.*f", decimals, s.median);
    else
        std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, s.median, decimals, s.low,
                      decimals, s.high);
    return text;
}

// The pictures of a walk that the comparison counts, as site paths; bytes not of the site
// under their file name.
std::set<std::string> countedPictures(const DocSite& site, const Walk& walk) {
    std::set<std::string> out;
    for (const auto& [sha, file] : walk.pictures) {
        const DocSite::Picture* p = site.pictureWithSha(sha);
        if (p && p->reach == DocSite::Reach::plain)
            out.insert(p->path);
    }
    return out;
}

std::set<std::string> allPictures(const DocSite& site, const Walk& walk) {
    std::set<std::string> out;
    for (const auto& [sha, file] : walk.pictures) {
        const DocSite::Picture* p = site.pictureWithSha(sha);
        out.insert(p ? p->path : file + " (bytes not of the site)");
    }
    return out;
}

std::string joined(const std::set<std::string>& items) {
    std::string text;
    for (const std::string& i : items)
        text += (text.empty() ? "" : ", ") + i;
    return text.empty() ? "none" : text;
}

std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

std::map<std::string, int> targetCounts(const Walk& walk) {
    std::map<std::string, int> counts;
    for (const SiteServer::Request& r : walk.requests)
        ++counts[r.method + " " + (r.offsite ? "(offsite) " : "") + r.target];
    return counts;
}

// The site's pages a walk got (each once however many addresses name it), the 404 page aside.
long pagesGot(const DocSite& site, const Walk& walk) {
    std::set<std::string> pages;
    for (const SiteServer::Request& r : walk.requests) {
        const std::string page = r.offsite ? std::string() : site.pageOf(r.target);
        if (r.status == 200 && !page.empty())
            pages.insert(page);
    }
    return static_cast<long>(pages.size());
}

long repeats(const Walk& walk) {
    long n = 0;
    for (const auto& [target, count] : targetCounts(walk))
        n += count - 1;
    return n;
}

std::string statusCounts(const Walk& walk) {
    std::map<int, int> byStatus;
    for (const SiteServer::Request& r : walk.requests)
        ++byStatus[r.status];
    std::string text;
    for (const auto& [status, n] : byStatus)
        text += (text.empty() ? "" : ", ") + std::to_string(n) + "x " + std::to_string(status);
    return text;
}

void printTop(const char* title, std::vector<std::pair<int, std::string>> rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::printf("  %s (%zu in all):\n", title, rows.size());
    for (std::size_t i = 0; i < rows.size() && i < 10; ++i)
        std::printf("    %5d  %s\n", rows[i].first, rows[i].second.c_str());
}

void explain(const Tool& tool, const Walk& wget, bool isWget) {
    const Walk& walk = tool.walks.back();
    std::printf("\n%s, its last round:\n", tool.name.c_str());
    std::vector<std::pair<int, std::string>> repeated;
    for (const auto& [target, count] : targetCounts(walk))
        if (count > 1)
            repeated.emplace_back(count, target);
    printTop("requested more than once, times requested", repeated);
    if (isWget)
        return;
    const std::map<std::string, int> wgets = targetCounts(wget);
    std::vector<std::pair<int, std::string>> beyond;
    for (const auto& [target, count] : targetCounts(walk))
        if (!wgets.count(target))
            beyond.emplace_back(count, target);
    printTop("requested and never by wget, times requested", beyond);
    std::ifstream in(walk.outputFile);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
        if (lines.size() > 6)
            lines.erase(lines.begin());
    }
    std::printf("  the last lines it printed:\n");
    for (const std::string& l : lines)
        std::printf("    %s\n", l.c_str());
}

void printTable(const std::vector<Tool*>& tools, const DocSite& site, const DocSite::Reached& due,
                int depth) {
    std::printf("\n%-16s %-14s %-10s %-10s %-10s %-10s %-9s %-20s %-18s\n", "", "requests",
                "repeated", "pages", "pictures", "(counted)", "not pics", "peak RSS MB", "wall s");
    std::size_t countedDue = 0;
    for (const std::string& path : due.pictures)
        for (const DocSite::Picture& p : site.pictures())
            countedDue += p.path == path && p.reach == DocSite::Reach::plain;
    std::printf("%-16s %-14s %-10s %-10zu %-10zu %-10zu %-9s %-20s %-18s\n",
                ("site, depth " + std::to_string(depth)).c_str(), "-", "-", due.pages.size(),
                due.pictures.size(), countedDue, "-", "-", "-");
    for (const Tool* tool : tools) {
        const auto& w = tool->walks;
        std::printf(
            "%-16s %-14s %-10s %-10s %-10s %-10s %-9s %-20s %-18s\n", tool->name.c_str(),
            shown(spreadOf(w, [](const Walk& x) { return double(x.requests.size()); }), 0).c_str(),
            shown(spreadOf(w, [](const Walk& x) { return double(repeats(x)); }), 0).c_str(),
            shown(spreadOf(w, [&](const Walk& x) { return double(pagesGot(site, x)); }), 0).c_str(),
            shown(spreadOf(w, [](const Walk& x) { return double(x.pictures.size()); }), 0).c_str(),
            shown(
                spreadOf(w, [&](const Walk& x) { return double(countedPictures(site, x).size()); }),
                0)
                .c_str(),
            shown(spreadOf(w, [](const Walk& x) { return double(x.notPictures.size()); }), 0)
                .c_str(),
            shown(spreadOf(w, [](const Walk& x) { return x.rssKiB * 1024 / 1e6; }), 1).c_str(),
            shown(spreadOf(w, [](const Walk& x) { return x.wall; }), 2).c_str());
    }
    std::printf("(median [min-max] of the rounds. repeated: requests for an address requested "
                "before. pages: the site's pages got,\n each once whatever address named it; for "
                "the site, those within depth - 1 links. counted: the pictures compared)\n");
}

// Prints the tool's details and its checks against wget; false when one fails.
bool checkTool(const Tool& tool, const Tool& wget, const DocSite& site) {
    const Walk& last = tool.walks.back();
    const Walk& peer = wget.walks.back();
    bool ok = true;
    std::printf("\n%s (last round; exit status %d; requests by status: %s)\n", tool.name.c_str(),
                last.status, statusCounts(last).c_str());
    for (const Walk& w : tool.walks) {
        if (allPictures(site, w) != allPictures(site, last) ||
            w.requests.size() != last.requests.size()) {
            std::printf("  the rounds differed in pictures or requests\n");
            break;
        }
    }
    const std::set<std::string> ours = allPictures(site, last);
    const std::set<std::string> theirs = allPictures(site, peer);
    const std::set<std::string> missing =
        minus(countedPictures(site, peer), countedPictures(site, last));
    const std::set<std::string> extra = minus(ours, theirs);
    auto verdict = [&](bool pass, const std::string& what) {
        std::printf("  [%s] %s\n", pass ? "pass" : "FAIL", what.c_str());
        ok = ok && pass;
    };
    std::string missingText;
    for (const std::string& path : missing) {
        int refs = 0;
        for (const DocSite::Picture& p : site.pictures())
            if (p.path == path)
                refs = p.references;
        missingText += "\n         " + path + " (named " + std::to_string(refs) + "x on the site)";
    }
    verdict(missing.empty(), "every picture wget found is among its pictures" +
                                 (missing.empty() ? std::string()
                                                  : "; missing " + std::to_string(missing.size()) +
                                                        ":" + missingText));
    std::printf("         beyond wget's (no failure): %s\n", joined(extra).c_str());
    std::string strays;
    for (std::size_t i = 0; i < last.notPictures.size() && i < 10; ++i)
        strays += "\n         " + last.notPictures[i];
    if (last.notPictures.size() > 10)
        strays += "\n         and " + std::to_string(last.notPictures.size() - 10) + " more";
    verdict(last.notPictures.empty(),
            "no file that is no picture" +
                (strays.empty() ? std::string()
                                : "; " + std::to_string(last.notPictures.size()) + ":" + strays));
    const double ourRequests =
        spreadOf(tool.walks, [](const Walk& x) { return double(x.requests.size()); }).median;
    const double peerRequests =
        spreadOf(wget.walks, [](const Walk& x) { return double(x.requests.size()); }).median;
    char text[160];
    std::snprintf(text, sizeof text, "requests at most 1.2x wget's: %.0f against %.0f, %.2fx",
                  ourRequests, peerRequests, peerRequests > 0 ? ourRequests / peerRequests : 0.0);
    verdict(ourRequests <= 1.2 * peerRequests, text);
    const double peakMB =
        spreadOf(tool.walks, [](const Walk& x) { return x.rssKiB * 1024 / 1e6; }).high;
    std::snprintf(text, sizeof text, "peak resident size under 150 MB: %.1f MB (highest round)",
                  peakMB);
    verdict(peakMB < 150, text);
    if (last.stopped) {
        std::snprintf(text, sizeof text, "ends within the time limit (stopped after %.0f s)",
                      last.wall);
        verdict(false, text);
    } else if (last.status != 0) {
        std::ifstream in(last.outputFile);
        std::string line, lastLine;
        while (std::getline(in, line))
            if (!line.empty())
                lastLine = line;
        verdict(false, "it ended with status " + std::to_string(last.status) + ": " + lastLine);
    }
    return ok;
}

int usage() {
    std::fprintf(stderr,
                 "usage: site_walk [--rounds R] [--depth N] [--page-kib K] [--quick] [--no-window] "
                 "[--explain] [--keep DIR] [--limit S] [--offsite-down] [--crawl PATH] "
                 "[--window PATH]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--depth" && i + 1 < argc)
            options.depth = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--page-kib" && i + 1 < argc)
            options.pageKiB = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--offsite-down")
            options.offsiteDown = true;
        else if (arg == "--quick")
            options.rounds = 1;
        else if (arg == "--no-window")
            options.window = false;
        else if (arg == "--explain")
            options.explain = true;
        else if (arg == "--keep" && i + 1 < argc)
            options.keep = argv[++i];
        else if (arg == "--limit" && i + 1 < argc)
            options.limit = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--crawl" && i + 1 < argc)
            options.crawlPath = argv[++i];
        else if (arg == "--window" && i + 1 < argc)
            options.windowPath = argv[++i];
        else
            return usage();
    }

    bench::ScratchDir scratch("gleanery_site_walk_");
    const fs::path root = scratch.path() / "site";
    const int port = freeLoopbackPort();
    int offsitePort = 0;
    do
        offsitePort = freeLoopbackPort();
    while (offsitePort == port);
    const std::string offsite = "http://127.0.0.2:" + std::to_string(offsitePort);
    const DocSite site(root, options.pageKiB, offsite);
    SiteServer server(scratch.path() / "nginx", root, DocSite::errorPagePath(), port, offsitePort,
                      options.offsiteDown ? fs::path() : DocSite::offsiteFolder(root));
    const std::string start = server.address(DocSite::startPath());
    const std::string depth = std::to_string(options.depth);
    const fs::path transfer = freshDir(scratch.path() / "transfer");
    const fs::path hive = scratch.path() / "settings.reg";

    Tool wget{"wget -r",
              [&](const fs::path& into) {
                  // Into the site's folders: with -nd a second logo.gif would be saved as
                  // logo.gif.1, which -A jpg,gif then deletes.
                  return std::vector<std::string>{"wget",    "-q", "-r",          "-l",
                                                  depth,     "-e", "robots=off",  "-A",
                                                  "jpg,gif", "-P", into.string(), start};
              },
              {},
              {}};
    Tool crawl{
        "gleanery-crawl",
        [&](const fs::path& into) {
            return std::vector<std::string>{
                options.crawlPath, "--registry", hive.string(),     "--depth", depth, "--incoming",
                into.string(),     "--transfer", transfer.string(), "--yes",   start};
        },
        {},
        {}};
    Tool window{"window",
                [&](const fs::path& into) {
                    return std::vector<std::string>{options.windowPath, start, depth, into.string(),
                                                    transfer.string()};
                },
                // The window's activity log goes to the scratch folder, not the user's.
                {{"QT_QPA_PLATFORM", "offscreen"},
                 {"GLEANERY_REGISTRY", hive.string()},
                 {"XDG_STATE_HOME", (scratch.path() / "state").string()}},
                {}};
    std::vector<Tool*> tools{&wget, &crawl};
    if (options.window)
        tools.push_back(&window);

    std::printf("A documentation site of %d pages and %zu pictures on nginx at %s; depth %d, "
                "%d round(s) in turns.\n",
                site.pageCount(), site.pictures().size(), start.c_str(), options.depth,
                options.rounds);
    {
        // What the kernel counts for a child that does nothing: the floor under every figure.
        Tool idle{"true", {}, {}, {}};
        const Walk floor = runTool(idle, {"true"}, scratch.path() / "output_true.txt", 10);
        std::printf("Peak resident size of a child that does nothing: %.1f MB\n",
                    floor.rssKiB * 1024 / 1e6);
    }
    std::fflush(stdout);

    for (int round = 0; round < options.rounds; ++round) {
        for (Tool* tool : tools) {
            if (nginxInterrupted())
                return 130;
            const std::string slug = tool->name.substr(0, tool->name.find(' '));
            const fs::path into = freshDir(scratch.path() / ("out_" + slug));
            fs::remove(hive);
            Walk walk = runTool(*tool, tool->command(into),
                                scratch.path() / ("output_" + slug + ".txt"), options.limit);
            walk.requests = server.takeRequests();
            survey(into, walk);
            std::printf("  round %d %-15s %6zu requests %4zu pictures %6.2f s%s\n", round + 1,
                        tool->name.c_str(), walk.requests.size(), walk.pictures.size(), walk.wall,
                        walk.stopped ? " (stopped at the time limit)" : "");
            std::fflush(stdout);
            if (!options.keep.empty() && round + 1 == options.rounds) {
                const fs::path kept = fs::path(options.keep) / slug;
                fs::remove_all(kept);
                fs::create_directories(kept);
                fs::copy(into, kept / "saved", fs::copy_options::recursive);
                fs::copy_file(walk.outputFile, kept / "output.txt");
                std::ofstream log(kept / "requests.txt");
                for (const SiteServer::Request& r : walk.requests)
                    log << r.method << ' ' << r.target << ' ' << r.status << '\n';
            }
            tool->walks.push_back(std::move(walk));
        }
    }
    server.stop();

    const DocSite::Reached due = site.reachedAt(options.depth);
    printTable(tools, site, due, options.depth);

    const Walk& peer = wget.walks.back();
    std::printf("\nwget -r (last round; exit status %d%s; requests by status: %s)\n", peer.status,
                peer.status == 8 ? ", the server's 404s" : "", statusCounts(peer).c_str());
    std::set<std::string> dueCounted;
    for (const std::string& path : due.pictures)
        for (const DocSite::Picture& p : site.pictures())
            if (p.path == path && p.reach == DocSite::Reach::plain)
                dueCounted.insert(path);
    const std::set<std::string> wgetCounted = countedPictures(site, peer);
    if (wgetCounted != dueCounted)
        std::printf("  differs from the site's own count: missing %s; beyond it %s\n",
                    joined(minus(dueCounted, wgetCounted)).c_str(),
                    joined(minus(wgetCounted, dueCounted)).c_str());
    else
        std::printf("  found every counted picture the site holds within the depth, no more\n");
    std::printf("  not counted: %s\n", joined(minus(allPictures(site, peer), wgetCounted)).c_str());
    if (!peer.notPictures.empty())
        std::printf("  files that are no picture: %zu\n", peer.notPictures.size());

    bool ok = true;
    for (Tool* tool : tools) {
        if (tool == &wget)
            continue;
        ok = checkTool(*tool, wget, site) && ok;
        std::printf("  not counted: %s\n", joined(minus(allPictures(site, tool->walks.back()),
                                                        countedPictures(site, tool->walks.back())))
                                               .c_str());
    }
    if (options.explain)
        for (Tool* tool : tools)
            explain(*tool, peer, tool == &wget);
    std::printf("\n%s\n", ok ? "All checks pass." : "Some checks FAIL.");
    return ok ? 0 : 1;
}
