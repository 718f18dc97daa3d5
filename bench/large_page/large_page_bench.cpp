// Large pages, timed as people run the programs: whole processes on pages that Debian's nginx
// serves from a scratch folder on a free loopback port.
//
// Part A, a page of 200,000 links in lower case against the same page in upper case
// (lower.html: `<a href="lower.html">x</a>`, no "H" anywhere; upper.html: `<A HREF=
// "upper.html">x</A>`), in turns each round: `gleanery-crawl --depth 2 --connections 1` on each
// (its log into a file: the lines are part of what the user waits for), the same program on a
// missing page (its start-up and end, to show the walk alone too), and the peer, `wget -q -r -l 1
// -np`, on each (in the first rounds only, --peer-rounds: wget takes minutes on such a page).
// Wall and CPU time, median with the range; the ratio lower/upper. Target: gleanery-crawl's lower
// case within 1.5x its upper case.
//
// Part B, Stop 2 s into the scan of big.html, about 23 MB of links to the page itself,
// `href="big.html"` a line, in a folder with a name of 66 characters, walked at --depth 1: each
// link is logged "Fetching link ADDRESS" and "Depth exceeded -- not fetched.", seconds of
// scanning without a request (the folder makes each address longer, each link costlier, where a
// page of 23 MB holds no more links):
//   - gleanery-crawl as a child process, its output into a file: once its log shows the page
//     came ("Success", or "No more images found."), 2 s later SIGINT, timed to the process's
//     end;
//   - the window (large_page_window, the real window offscreen): Stop clicked 2 s after the
//     status line said "Success", timed in that process from the click to the run's end.
// Target: at most 0.5 s each. First, once, gleanery-crawl on big.html left alone: how long the
// scan takes, so that a Stop 2 s in falls inside it with more than twice the target to go (a
// Stop that did nothing would then fail).
//
// Prints everything with the targets and pass or fail, and exits 0 either way. Without nginx or
// wget it says so and exits 0.
//
//   large_page_bench [--rounds R] [--peer-rounds P] [--stop-rounds S] [--big-mb M] [--no-window]
//                    [--no-full]
//   --rounds: Part A's rounds (5). --peer-rounds: the first rounds that run wget too (1).
//   --stop-rounds: Part B's runs of each program (5).
//   --big-mb: big.html's size in MB (23). --no-window: gleanery-crawl only in Part B.
//   --no-full: no run of big.html left alone.
#include "bench_support.h"
#include "large_pages.h"
#include "nginx_process.h"
#include "nginx_run.h"
#include "process_run.h"
#include "stopped_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kLinks = 200000;
constexpr double kCaseTarget = 1.5; // lower case at most this many times upper case
constexpr double kStopAfter = 2.0;  // seconds into the scan
constexpr double kStopTarget = 0.5; // seconds from Stop to the end of the run
constexpr const char* kBigDepth = "1"; // every link of big.html is a depth exceeded
constexpr const char* kBigFolder = "reference-manual-of-a-generated-site-whose-folders-have-long-names";

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Options {
    int rounds = 5;
    int peerRounds = 1;
    int stopRounds = 5;
    int bigMB = 23;
    bool window = true;
    bool full = true;
};

// "median (min-max)" of the values.
std::string spread(std::vector<double> values, int decimals) {
    if (values.empty())
        return "-";
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, bench::median(values),
                  decimals, *lo, decimals, *hi);
    return text;
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string times(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", value);
    return text;
}

bool check(bool ok, const std::string& what) {
    std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    return ok;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        if (::access((dirs.substr(from, to - from) + "/" + program).c_str(), X_OK) == 0)
            return true;
        from = to + 1;
    }
    return false;
}

// The lines of a log that start with `prefix`, and the last run summary in it.
struct LogFacts {
    long linksLogged = 0;
    std::string summary;
};

LogFacts factsOf(const std::string& output) {
    LogFacts facts;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Fetching link ", 0) == 0)
            ++facts.linksLogged;
        else if (line.rfind("Run summary:", 0) == 0)
            facts.summary = line;
    }
    return facts;
}

// What one contender of Part A did each round.
struct Contender {
    std::string name;
    std::function<std::vector<std::string>(const fs::path& into)> command;
    Environment environment;
    bool gleanery = false;
    bool peer = false;
    std::vector<double> wall, cpu;
    std::vector<long> links;
    std::vector<int> statuses;

    double medianWall() const { return bench::median(wall); }
    double medianCpu() const { return bench::median(cpu); }
};

int usage() {
    std::fprintf(stderr, "usage: large_page_bench [--rounds R] [--peer-rounds P] "
                         "[--stop-rounds S] [--big-mb M] [--no-window] [--no-full]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--peer-rounds" && i + 1 < argc)
            options.peerRounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--stop-rounds" && i + 1 < argc)
            options.stopRounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--big-mb" && i + 1 < argc)
            options.bigMB = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-window")
            options.window = false;
        else if (a == "--no-full")
            options.full = false;
        else
            return usage();
    }
    if (::access("/usr/sbin/nginx", X_OK) != 0 || !onPath("wget")) {
        std::printf("large_page_bench: skipped: it needs Debian's nginx (/usr/sbin/nginx) and "
                    "wget (apt-get install nginx-light wget)\n");
        return 0;
    }

    bench::ScratchDir scratch("gleanery-large-page-bench");
    const fs::path root = scratch.path() / "site";
    fs::create_directories(root);
    const std::size_t lowerBytes = large_pages::writeLinks(root, "lower.html", kLinks, false);
    const std::size_t upperBytes = large_pages::writeLinks(root, "upper.html", kLinks, true);
    fs::create_directories(root / kBigFolder);
    const std::size_t bigLinks = large_pages::writeSelfLinksOfSize(
        root / kBigFolder, "big.html", static_cast<std::size_t>(options.bigMB) * 1000 * 1000);
    const double bigMB = static_cast<double>(fs::file_size(root / kBigFolder / "big.html")) / 1e6;
    const std::string bigPage = std::string(kBigFolder) + "/big.html";
    NginxProcess nginx((scratch.path() / "nginx").string(), root.string());
    const std::string site = "http://127.0.0.1:" + std::to_string(nginx.keepAlivePort()) + "/";

    // Settings, activity logs and everything else a program keeps go to the scratch folder.
    const std::string hive = scratch.file("missing.reg"); // a first start's settings
    const Environment environment = {{"HOME", scratch.file("home")},
                                     {"XDG_CONFIG_HOME", scratch.file("config")},
                                     {"XDG_STATE_HOME", scratch.file("state")},
                                     {"XDG_CACHE_HOME", scratch.file("cache")},
                                     {"GLEANERY_REGISTRY", hive},
                                     {"QT_QPA_PLATFORM", "offscreen"}};
    auto crawl = [&](const std::string& page, const std::string& depth = "2") {
        return [&, page, depth](const fs::path& into) {
            return std::vector<std::string>{GLEANERY_CRAWL_PATH, "--registry", hive,
                                            "--depth", depth, "--connections", "1", "--yes",
                                            "--incoming", (into / "in").string(),
                                            "--transfer", (into / "xfer").string(), site + page};
        };
    };
    auto wget = [&](const std::string& page) {
        return [&, page](const fs::path& into) {
            return std::vector<std::string>{"wget", "-q", "-r", "-l", "1", "-np",
                                            "-P", into.string(), site + page};
        };
    };

    // ---- Part A ----
    std::vector<Contender> contenders = {
        {"gleanery-crawl, lower case", crawl("lower.html"), environment, true, false, {}, {}, {},
         {}},
        {"gleanery-crawl, upper case", crawl("upper.html"), environment, true, false, {}, {}, {},
         {}},
        {"gleanery-crawl, a missing page", crawl("missing.html"), environment, true, false, {}, {},
         {}, {}},
        {"wget, lower case", wget("lower.html"), environment, false, true, {}, {}, {}, {}},
        {"wget, upper case", wget("upper.html"), environment, false, true, {}, {}, {}, {}}};
    std::printf("Part A: a page of %zu links in lower case (%.1f MB) against the same page in "
                "upper case (%.1f MB), on nginx;\n%d rounds, each program once a round in turns (wget in the "
                "first %d).\n",
                kLinks, static_cast<double>(lowerBytes) / 1e6,
                static_cast<double>(upperBytes) / 1e6, options.rounds,
                std::min(options.peerRounds, options.rounds));
    const std::string output = scratch.file("output.txt");
    for (int round = 0; round < options.rounds && !nginxInterrupted(); ++round) {
        for (Contender& c : contenders) {
            if (c.peer && round >= options.peerRounds)
                continue;
            const fs::path into = bench::freshDir(scratch.path() / "run");
            const bench::ProcessRun run = bench::runProcess(c.command(into), output,
                                                            c.environment);
            c.wall.push_back(run.wall);
            c.cpu.push_back(run.cpu);
            c.statuses.push_back(run.status);
            c.links.push_back(c.gleanery ? factsOf(output).linksLogged : -1);
        }
    }
    if (nginxInterrupted())
        return 1;
    std::printf("  %-32s %-24s %-24s %s\n", "program", "wall s", "cpu s", "links logged");
    for (const Contender& c : contenders) {
        const bool sameStatus = std::all_of(c.statuses.begin(), c.statuses.end(),
                                            [&](int s) { return s == c.statuses.front(); });
        std::string links = c.gleanery ? std::to_string(c.links.front()) : "-";
        if (!sameStatus || c.statuses.front() != 0)
            links += "  (exit status " + std::to_string(c.statuses.front()) +
                     (sameStatus ? "" : ", not the same each round") + ")";
        std::printf("  %-32s %-24s %-24s %s\n", c.name.c_str(), spread(c.wall, 3).c_str(),
                    spread(c.cpu, 3).c_str(), links.c_str());
    }
    const Contender& lower = contenders[0];
    const Contender& upper = contenders[1];
    const Contender& startup = contenders[2];
    const Contender& wgetLower = contenders[3];
    const Contender& wgetUpper = contenders[4];
    const double caseRatio = lower.medianWall() / upper.medianWall();
    const double walkRatio = (lower.medianWall() - startup.medianWall()) /
                             (upper.medianWall() - startup.medianWall());
    std::printf("  ratio lower/upper of the medians, gleanery-crawl: wall %s, cpu %s; the walk "
                "alone (less the run on a missing page) %s; target at most %.1fx\n",
                times(caseRatio).c_str(), times(lower.medianCpu() / upper.medianCpu()).c_str(),
                times(walkRatio).c_str(), kCaseTarget);
    std::printf("  ratio lower/upper of the medians, wget (the peer): wall %s, cpu %s\n",
                times(wgetLower.medianWall() / wgetUpper.medianWall()).c_str(),
                times(wgetLower.medianCpu() / wgetUpper.medianCpu()).c_str());
    check(caseRatio <= kCaseTarget, "gleanery-crawl's lower-case page within " +
                                        times(kCaseTarget) + " its upper-case one (" +
                                        times(caseRatio) + ")");
    const bool allLinks =
        std::all_of(lower.links.begin(), lower.links.end(),
                    [](long n) { return n == static_cast<long>(kLinks); }) &&
        std::all_of(upper.links.begin(), upper.links.end(),
                    [](long n) { return n == static_cast<long>(kLinks); });
    check(allLinks, "gleanery-crawl logged every link of both pages, every round");

    // ---- Part B ----
    std::printf("\nPart B: Stop %.0f s into the scan of big.html (%.1f MB, %zu links to itself, in "
                "a folder of %zu characters), --depth %s;\n%d runs of each program.\n",
                kStopAfter, bigMB, bigLinks, std::string(kBigFolder).size(), kBigDepth,
                options.stopRounds);
    double aloneWall = 0;
    if (options.full) {
        const fs::path into = bench::freshDir(scratch.path() / "run");
        const bench::ProcessRun run =
            bench::runProcess(crawl(bigPage, kBigDepth)(into), output, environment);
        const LogFacts facts = factsOf(output);
        aloneWall = run.wall;
        std::printf("  gleanery-crawl on big.html, left alone: %.2f s wall, %.2f s cpu, %ld links "
                    "logged, exit status %d\n",
                    run.wall, run.cpu, facts.linksLogged, run.status);
    }

    std::vector<double> crawlStops, crawlBegan, crawlLinks;
    int crawlStopped = 0, crawlEarly = 0, crawlLate = 0;
    for (int round = 0; round < options.stopRounds && !nginxInterrupted(); ++round) {
        const fs::path into = bench::freshDir(scratch.path() / "run");
        const bench::StoppedRun run =
            bench::runAndStop(crawl(bigPage, kBigDepth)(into), output, environment,
                              {"Success", "No more images found."}, kStopAfter);
        if (!run.lineSeen || run.endedBeforeSignal) {
            ++crawlEarly;
            continue;
        }
        crawlBegan.push_back(run.toLine);
        crawlStops.push_back(run.signalToExit);
        if (run.killed)
            ++crawlLate;
        const LogFacts facts = factsOf(output);
        crawlLinks.push_back(static_cast<double>(facts.linksLogged));
        if (facts.summary.find("stopped by the user") != std::string::npos)
            ++crawlStopped;
    }
    if (nginxInterrupted())
        return 1;
    std::printf("  %-46s %s\n", "gleanery-crawl: the page came after, s",
                spread(crawlBegan, 3).c_str());
    std::printf("  %-46s %s\n", "gleanery-crawl: SIGINT to the process's end, s",
                spread(crawlStops, 3).c_str());
    std::printf("  %-46s %s of %zu\n", "gleanery-crawl: links logged before the end",
                spread(crawlLinks, 0).c_str(), bigLinks);
    std::printf("  gleanery-crawl: %d of %zu stopped runs say \"stopped by the user\"; %d ended "
                "before the signal or never showed the page; %d killed\n",
                crawlStopped, crawlStops.size(), crawlEarly, crawlLate);

    std::vector<double> windowStops;
    int windowEarly = 0, windowStopped = 0;
    std::string windowFailure;
    if (options.window) {
        for (int round = 0; round < options.stopRounds && !nginxInterrupted(); ++round) {
            const fs::path into = bench::freshDir(scratch.path() / "run");
            const std::vector<std::string> args = {
                LARGE_PAGE_WINDOW_PATH, site + bigPage, kBigDepth, (into / "in").string(),
                (into / "xfer").string(),
                std::to_string(static_cast<int>(kStopAfter * 1000))};
            const bench::ProcessRun run = bench::runProcess(args, output, environment);
            bool measured = false;
            std::ifstream in(output);
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("stop to run end ", 0) == 0) {
                    windowStops.push_back(std::atof(line.c_str() + 16));
                    measured = true;
                } else if (line.rfind("Run summary:", 0) == 0 &&
                           line.find("stopped by the user") != std::string::npos) {
                    ++windowStopped;
                }
            }
            if (!measured) {
                ++windowEarly;
                windowFailure = "exit status " + std::to_string(run.status);
            }
        }
        if (nginxInterrupted())
            return 1;
        std::printf("  %-46s %s\n", "window: Stop to run end, in process, s",
                    spread(windowStops, 3).c_str());
        std::printf("  window: %d of %zu stopped runs say \"stopped by the user\"; %d not stopped "
                    "in the scan%s\n",
                    windowStopped, windowStops.size(), windowEarly,
                    windowFailure.empty() ? "" : (" (last: " + windowFailure + ")").c_str());
    }

    auto most = [](const std::vector<double>& v) {
        return v.empty() ? 1e9 : *std::max_element(v.begin(), v.end());
    };
    char limit[64];
    std::snprintf(limit, sizeof limit, "at most %.1f s, every run", kStopTarget);
    check(crawlEarly == 0 && !crawlStops.empty() && most(crawlStops) <= kStopTarget,
          std::string("gleanery-crawl: SIGINT to the end ") + limit + " (slowest " +
              (crawlStops.empty() ? std::string("-") : fixed(most(crawlStops), 3)) + " s)");
    if (options.window)
        check(windowEarly == 0 && !windowStops.empty() && most(windowStops) <= kStopTarget,
              std::string("window: Stop to run end ") + limit + " (slowest " +
                  (windowStops.empty() ? std::string("-") : fixed(most(windowStops), 3)) +
                  " s)");
    if (options.full) {
        // What a run that took no notice of Stop would still have had to do.
        const double left = aloneWall - bench::median(crawlBegan) - kStopAfter;
        check(left >= 2 * kStopTarget,
              "gleanery-crawl left alone would go on " + fixed(left, 2) +
                  " s after the Stop, at least twice the target (else the page is too small "
                  "for the Stop figures to mean much)");
    }
    return 0;
}
