// Many lanes, timed as people run the programs: whole processes in turns, each round every tool
// once, on a generated site of 200 pages and 1,000 pictures (a tree of three levels, five JPEG
// pictures a page) that Debian's nginx serves on loopback, started by the benchmark on free
// ports with a configuration of its own:
//   gleanery-crawl        --connections 6 (the default), and --connections 1 (the one-lane walk)
//   the window            site_walk_window: the real window, offscreen, its own default lanes
//   wget -r               one connection
//   wget2 -r              its default threads (5), and --max-threads=1
// Scenarios: loopback; through a relay of the benchmark's own that delays every chunk D ms each
// way (a 2D ms round trip) for each D of --delays; and loopback to a server that closes every
// connection. For each tool: wall and CPU time (median, with the range), peak resident size, the
// requests and connections nginx counted, and the pictures saved. Then the ratios and the checks:
//   - gleanery-crawl at most 1.2x wget2's time and at most 0.35x wget's, through the relays
//   - gleanery-crawl makes no more requests than the one-lane walk, and its log (status lines
//     aside) is the one-lane walk's line for line
//   - gleanery-crawl's peak memory at most 1.5x the one-lane walk's
//   - the window at most 0.8x wget from nginx on loopback, at most 1.0x wget against the closing
//     server, and its walk within 1.2x gleanery-crawl's (each less the program's start-up: the
//     same program on a missing start page, timed each round beside it)
// It exits 1 when a check fails, after printing everything.
//
//   lanes_bench [--rounds R] [--delays D,D,...] [--no-window] [--no-closing] [--quick]
//   --rounds: each tool's runs per scenario (3). --delays: one-way delays in ms (10; 0 for
//   loopback only is always run). --quick: one round, loopback and 10 ms only.
#include "bench_site.h"
#include "bench_support.h"
#include "delay_relay.h"
#include "nginx_process.h"
#include "nginx_run.h"
#include "process_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int kDepth = 3; // Gleanery's Depth and wget's -l: the start page, its links, theirs

struct Options {
    int rounds = 3;
    std::vector<int> delays = {10};
    bool window = true;
    bool closing = true;
};

struct Run {
    bench::ProcessRun process;
    long requests = 0;
    long connections = 0;
    long pictures = 0;
    std::vector<std::string> log; // gleanery-crawl's log lines, status lines and timings out
};

struct Tool {
    std::string name;
    std::function<std::vector<std::string>(const std::string& url, const fs::path& into)> command;
    std::vector<std::pair<std::string, std::string>> environment;
    bool gleaneryLog = false;
    std::vector<Run> runs;
    std::vector<Run> startups; // Gleanery's: the same program on a start page that is missing
};

// gleanery-crawl's output as the Log tab has it: its status lines and its own notes on standard
// error out (the two streams interleave as they please), and the summary's time.
std::vector<std::string> logOf(const std::string& output) {
    static const std::regex time(", [0-9.]+ s\\.$");
    std::vector<std::string> lines;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[status] ", 0) == 0 || line.rfind("gleanery-crawl: ", 0) == 0)
            continue;
        lines.push_back(std::regex_replace(line, time, ", T s."));
    }
    return lines;
}

double medianOf(const std::vector<Run>& runs, const std::function<double(const Run&)>& field) {
    std::vector<double> v;
    for (const Run& r : runs)
        v.push_back(field(r));
    return bench::median(v);
}

std::string spread(const std::vector<Run>& runs, const std::function<double(const Run&)>& field,
                   int decimals) {
    std::vector<double> v;
    for (const Run& r : runs)
        v.push_back(field(r));
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, bench::median(v), decimals,
                  *lo, decimals, *hi);
    return text;
}

int usage() {
    std::fprintf(stderr, "usage: lanes_bench [--rounds R] [--delays D,D,...] [--no-window] "
                         "[--no-closing] [--quick]\n");
    return 2;
}

bool check(bool ok, const std::string& what) {
    std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    return ok;
}

std::string ratio(double a, double b) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", b > 0 ? a / b : 0.0);
    return text;
}
} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--delays" && i + 1 < argc) {
            options.delays.clear();
            std::stringstream list(argv[++i]);
            for (std::string d; std::getline(list, d, ',');)
                if (std::atoi(d.c_str()) > 0)
                    options.delays.push_back(std::atoi(d.c_str()));
        } else if (a == "--no-window") {
            options.window = false;
        } else if (a == "--no-closing") {
            options.closing = false;
        } else if (a == "--quick") {
            options.rounds = 1;
            options.delays = {10};
        } else {
            return usage();
        }
    }

    bench::ScratchDir scratch("gleanery-lanes-bench");
    const BenchSite site = BenchSite::thousandPictures();
    const fs::path root = scratch.path() / "site";
    site.write(root);
    NginxProcess nginx((scratch.path() / "nginx").string(), root.string());
    const std::string state = scratch.file("state"); // the activity logs stay in here
    const std::string hive = scratch.file("missing.reg"); // the first start's settings

    std::vector<Tool> tools;
    auto gleanery = [&](int lanes) {
        return [&, lanes](const std::string& url, const fs::path& into) {
            return std::vector<std::string>{GLEANERY_CRAWL_PATH, "--registry", hive,
                                            "--depth", std::to_string(kDepth),
                                            "--incoming", (into / "in").string(),
                                            "--transfer", (into / "xfer").string(),
                                            "--yes", "--connections", std::to_string(lanes), url};
        };
    };
    const std::vector<std::pair<std::string, std::string>> gleaneryEnv = {
        {"XDG_STATE_HOME", state}, {"GLEANERY_REGISTRY", hive}, {"QT_QPA_PLATFORM", "offscreen"}};
    tools.push_back({"gleanery-crawl", gleanery(6), gleaneryEnv, true, {}, {}});
    tools.push_back({"gleanery-crawl, 1 lane", gleanery(1), gleaneryEnv, true, {}, {}});
    if (options.window) {
        tools.push_back({"window",
                         [](const std::string& url, const fs::path& into) {
                             return std::vector<std::string>{
                                 SITE_WALK_WINDOW_PATH, url, std::to_string(kDepth),
                                 (into / "in").string(), (into / "xfer").string()};
                         },
                         gleaneryEnv, false, {}, {}});
    }
    auto wgetLike = [](const char* program, std::vector<std::string> extra) {
        return [program, extra](const std::string& url, const fs::path& into) {
            std::vector<std::string> args = {program, "-q", "-r", "-l", std::to_string(kDepth),
                                             "-nd", "-e", "robots=off", "-A", "jpg,gif", "-P",
                                             into.string()};
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back(url);
            return args;
        };
    };
    tools.push_back({"wget", wgetLike("wget", {}), {}, false, {}, {}});
    tools.push_back({"wget2", wgetLike("wget2", {}), {}, false, {}, {}});
    tools.push_back({"wget2, 1 thread", wgetLike("wget2", {"--max-threads=1"}), {}, false, {}, {}});

    struct Scenario {
        std::string name;
        int port;
        int delay; // ms each way, 0 for none
    };
    std::vector<Scenario> scenarios = {{"loopback", nginx.keepAlivePort(), 0}};
    for (int d : options.delays)
        scenarios.push_back({std::to_string(d) + " ms each way", nginx.keepAlivePort(), d});
    if (options.closing)
        scenarios.push_back({"loopback, server closes every connection", nginx.closingPort(), 0});

    std::printf("A site of %d pages and %d pictures on nginx; depth %d; %d rounds, tools in turns."
                "\n",
                site.pages, site.pictureCount(), kDepth, options.rounds);
    bool allOk = true;
    for (const Scenario& scenario : scenarios) {
        std::unique_ptr<DelayRelay> relay;
        int port = scenario.port;
        if (scenario.delay > 0) {
            relay = std::make_unique<DelayRelay>(port, std::chrono::milliseconds(scenario.delay));
            port = relay->port();
        }
        const std::string url = BenchSite::startUrl(port);
        for (Tool& tool : tools)
            tool.runs.clear();
        for (int round = 0; round < options.rounds && !nginxInterrupted(); ++round) {
            for (Tool& tool : tools) {
                const fs::path into = bench::freshDir(scratch.path() / "runs");
                const std::string output = scratch.file("output.txt");
                const NginxProcess::Counts before = nginx.counts();
                Run run;
                run.process = bench::runProcess(tool.command(url, into), output, tool.environment);
                const NginxProcess::Counts after = nginx.counts();
                run.requests = after.requests - before.requests;
                run.connections = after.accepted - before.accepted;
                run.pictures = BenchSite::picturesIn(into);
                if (tool.gleaneryLog)
                    run.log = logOf(output);
                if (run.process.status != 0 && tool.name.rfind("wget", 0) != 0)
                    bench::die("a run failed", tool.name + " (status " +
                                                   std::to_string(run.process.status) + ")");
                tool.runs.push_back(std::move(run));
                if (tool.name.rfind("wget", 0) != 0) {
                    // What starting and ending the program costs, apart from its walk.
                    Run startup;
                    startup.process = bench::runProcess(
                        tool.command(BenchSite::startUrl(port) + ".missing",
                                     bench::freshDir(scratch.path() / "runs")),
                        output, tool.environment);
                    tool.startups.push_back(std::move(startup));
                }
            }
        }
        if (nginxInterrupted())
            return 1;

        std::printf("\n%s\n", scenario.name.c_str());
        std::printf("  %-24s %-22s %-22s %9s %9s %6s %8s %s\n", "tool", "wall s", "cpu s",
                    "requests", "conns", "pics", "peak MB", "start-up s");
        for (const Tool& tool : tools) {
            const std::string startup =
                tool.startups.empty()
                    ? std::string("-")
                    : spread(tool.startups, [](const Run& r) { return r.process.wall; }, 3);
            std::printf("  %-24s %-22s %-22s %9.0f %9.0f %6.0f %8.1f %s\n", tool.name.c_str(),
                        spread(tool.runs, [](const Run& r) { return r.process.wall; }, 2).c_str(),
                        spread(tool.runs, [](const Run& r) { return r.process.cpu; }, 2).c_str(),
                        medianOf(tool.runs, [](const Run& r) { return double(r.requests); }),
                        medianOf(tool.runs, [](const Run& r) { return double(r.connections); }),
                        medianOf(tool.runs, [](const Run& r) { return double(r.pictures); }),
                        medianOf(tool.runs,
                                 [](const Run& r) { return r.process.rssKiB / 1024.0; }),
                        startup.c_str());
        }
        auto find = [&](const std::string& name) -> const Tool* {
            for (const Tool& t : tools)
                if (t.name == name)
                    return &t;
            return nullptr;
        };
        auto wall = [](const Tool* t) {
            return medianOf(t->runs, [](const Run& r) { return r.process.wall; });
        };
        // The walk alone: the whole run less the program's own start and end.
        auto walkOnly = [&](const Tool* t) {
            return wall(t) - medianOf(t->startups, [](const Run& r) { return r.process.wall; });
        };
        const Tool* crawl = find("gleanery-crawl");
        const Tool* oneLane = find("gleanery-crawl, 1 lane");
        const Tool* window = find("window");
        const Tool* wget = find("wget");
        const Tool* wget2 = find("wget2");
        const Tool* wget2one = find("wget2, 1 thread");
        std::printf("  ratios of median wall times: gleanery-crawl/wget2 %s, /wget %s, "
                    "/wget2 1 thread %s, /1 lane %s",
                    ratio(wall(crawl), wall(wget2)).c_str(), ratio(wall(crawl), wall(wget)).c_str(),
                    ratio(wall(crawl), wall(wget2one)).c_str(),
                    ratio(wall(crawl), wall(oneLane)).c_str());
        if (window)
            std::printf("; window/wget %s, window/gleanery-crawl %s (less their start-up %s)",
                        ratio(wall(window), wall(wget)).c_str(),
                        ratio(wall(window), wall(crawl)).c_str(),
                        ratio(walkOnly(window), walkOnly(crawl)).c_str());
        std::printf("\n");

        bool sameLog = true;
        long mostRequests = 0;
        const std::vector<std::string>& oneLog = oneLane->runs.front().log;
        for (const Run& r : crawl->runs) {
            if (sameLog && r.log != oneLog) {
                sameLog = false;
                std::size_t at = 0;
                while (at < r.log.size() && at < oneLog.size() && r.log[at] == oneLog[at])
                    ++at;
                std::printf("  the logs part at line %zu: \"%s\" against the one lane's \"%s\"\n",
                            at + 1, at < r.log.size() ? r.log[at].c_str() : "(end)",
                            at < oneLog.size() ? oneLog[at].c_str() : "(end)");
            }
            mostRequests = std::max(mostRequests, r.requests);
        }
        long fewestOneLane = oneLane->runs.front().requests;
        for (const Run& r : oneLane->runs)
            fewestOneLane = std::min(fewestOneLane, r.requests);
        const double peak =
            medianOf(crawl->runs, [](const Run& r) { return double(r.process.rssKiB); });
        const double peakOne =
            medianOf(oneLane->runs, [](const Run& r) { return double(r.process.rssKiB); });
        allOk &= check(sameLog, "gleanery-crawl's log is the one-lane walk's, line for line");
        allOk &= check(mostRequests <= fewestOneLane,
                       "gleanery-crawl's requests no more than the one-lane walk's (" +
                           std::to_string(mostRequests) + " against " +
                           std::to_string(fewestOneLane) + ")");
        allOk &= check(peak <= 1.5 * peakOne, "gleanery-crawl's peak memory " +
                                                  ratio(peak, peakOne) + " the one-lane walk's");
        if (scenario.delay > 0) {
            allOk &= check(wall(crawl) <= 1.2 * wall(wget2),
                           "gleanery-crawl within 1.2x wget2 (" + ratio(wall(crawl), wall(wget2)) +
                               ")");
            allOk &= check(wall(crawl) <= 0.35 * wall(wget),
                           "gleanery-crawl within 0.35x wget (" + ratio(wall(crawl), wall(wget)) +
                               ")");
        }
        if (window && scenario.delay == 0) {
            const double most = scenario.port == nginx.closingPort() ? 1.0 : 0.8;
            char limit[16];
            std::snprintf(limit, sizeof limit, "%.1fx", most);
            allOk &= check(wall(window) <= most * wall(wget),
                           std::string("the window within ") + limit + " wget (" +
                               ratio(wall(window), wall(wget)) + ")");
            allOk &= check(walkOnly(window) <= 1.2 * walkOnly(crawl),
                           "the window's walk within 1.2x gleanery-crawl's, each less its "
                           "start-up (" + ratio(walkOnly(window), walkOnly(crawl)) + ")");
        }
    }
    return allOk ? 0 : 1;
}
