// Kept connections, timed: the crawl engine (SiteCrawl on a quiet host, the HTTP client as the
// program uses it) and `wget -r -l 3 -nd -e robots=off -A jpg,gif` crawl the same generated
// site (300 pages, 900 small JPEG pictures) served by Debian's nginx, which the benchmark runs
// itself. The two go in turns, several rounds; each scenario prints the median wall time with
// its range, the CPU time, and what nginx counted: requests and connections, with the pictures
// each one fetched.
//   loopback, kept alive       nginx keeps connections open (target: gleanery at most 0.8x wget)
//   10 ms each way, kept alive  through a relay of the benchmark's own that delays every chunk
//                               10 ms each way (target: at most 1.0x wget)
//   loopback, closing          nginx closes every connection (keepalive_timeout 0): the case
//                               where keeping connections cannot help, and must not cost
// nginx is stopped at the end, on an error, and on Ctrl-C. The engine runs inside this process
// on a host that throws the log away, wget as a whole process: its ratio is the engine's alone,
// printed as such. bench/lanes times the programs as people run them.
//
//   keepalive_bench [rounds] [relay rounds] [--relay-closing] [--no-relay]     (default 5 3)
#include "bench_site.h"
#include "bench_support.h"
#include "delay_relay.h"
#include "nginx_process.h"
#include "nginx_run.h"
#include "quiet_host.h"
#include "site_crawl.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// What one crawl did.
struct Run {
    double wall = 0; // seconds
    double cpu = 0;  // seconds: the crawling thread's own, or wget's
    long requests = 0;
    long connections = 0; // as nginx counted them
    long relayed = -1;    // connections the relay accepted; -1 without a relay
    long pictures = 0;
    std::string error;
};

double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Where a scenario's crawls go: nginx directly, or through the relay.
struct Target {
    const NginxProcess& nginx;
    int port;
    const DelayRelay* relay;
};

// Runs `crawl` and fills in what nginx and the relay counted meanwhile.
template <class F> Run counted(const Target& target, F&& crawl) {
    const NginxProcess::Counts before = target.nginx.counts();
    const long relayedBefore = target.relay ? target.relay->connections() : 0;
    Run run = crawl();
    const NginxProcess::Counts after = target.nginx.counts();
    run.requests = after.requests - before.requests;
    run.connections = after.accepted - before.accepted;
    if (target.relay)
        run.relayed = target.relay->connections() - relayedBefore;
    return run;
}

Run crawlWithGleanery(const Target& target, const fs::path& scratch) {
    return counted(target, [&] {
        const fs::path incoming = bench::freshDir(scratch / "gleanery");
        const fs::path transfer = bench::freshDir(scratch / "xfer");
        QuietHost host(BenchSite::startUrl(target.port), incoming.string(), transfer.string());
        SiteCrawl crawl(host);
        Run run;
        const double cpu0 = threadCpuSeconds();
        run.wall = bench::secondsOf([&] {
            try {
                crawl.btnGoClick();
            } catch (const std::exception& e) {
                run.error = e.what();
            }
        });
        run.cpu = threadCpuSeconds() - cpu0;
        if (run.error.empty())
            run.error = host.firstError;
        run.pictures = BenchSite::picturesIn(incoming);
        return run;
    });
}

Run crawlWithWget(const Target& target, const fs::path& scratch) {
    return counted(target, [&] {
        const fs::path dir = bench::freshDir(scratch / "wget");
        const std::string url = BenchSite::startUrl(target.port);
        const std::string into = dir.string();
        Run run;
        int status = 0;
        rusage usage{};
        run.wall = bench::secondsOf([&] {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execlp("wget", "wget", "-q", "-r", "-l", "3", "-nd", "-e", "robots=off", "-A",
                         "jpg,gif", "-P", into.c_str(), url.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
                status = -1;
        });
        run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            run.error = "wget ended with status " + std::to_string(status);
        run.pictures = BenchSite::picturesIn(dir);
        return run;
    });
}

struct Spread {
    double median, low, high;
};

Spread spreadOf(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> v;
    for (const Run& r : runs)
        v.push_back(r.*field);
    return {bench::median(v), *std::min_element(v.begin(), v.end()),
            *std::max_element(v.begin(), v.end())};
}

void printRow(const char* name, const std::vector<Run>& runs) {
    const Spread wall = spreadOf(runs, &Run::wall);
    const Spread cpu = spreadOf(runs, &Run::cpu);
    const Run& last = runs.back();
    std::printf("  %-9s %8.1f [%7.1f - %7.1f] %8.1f [%7.1f - %7.1f] %8ld %7ld", name,
                wall.median * 1e3, wall.low * 1e3, wall.high * 1e3, cpu.median * 1e3,
                cpu.low * 1e3, cpu.high * 1e3, last.requests, last.connections);
    if (last.relayed >= 0)
        std::printf(" (relay %ld)", last.relayed);
    std::printf(" %8ld\n", last.pictures);
    for (const Run& r : runs) {
        if (!r.error.empty()) {
            std::printf("            a round ended with: %s\n", r.error.c_str());
            break;
        }
    }
    for (const Run& r : runs) {
        if (r.requests != last.requests || r.connections != last.connections ||
            r.pictures != last.pictures) {
            std::printf("            the counts differed between rounds\n");
            break;
        }
    }
}

bool scenario(const char* title, const Target& target, int rounds, double target_ratio,
              const BenchSite& site, const fs::path& scratch) {
    std::vector<Run> ours;
    std::vector<Run> wget;
    for (int i = 0; i < rounds && !nginxInterrupted(); ++i) {
        ours.push_back(crawlWithGleanery(target, scratch));
        if (nginxInterrupted())
            break;
        wget.push_back(crawlWithWget(target, scratch));
    }
    if (nginxInterrupted() || ours.empty() || wget.empty())
        return false;
    std::printf("%s (%d rounds in turns)\n", title, rounds);
    std::printf("  %-9s %8s [%7s - %7s] %8s [%7s - %7s] %8s %7s %8s\n", "", "wall ms", "min",
                "max", "CPU ms", "min", "max", "requests", "conns", "pictures");
    printRow("engine", ours);
    printRow("wget -r", wget);
    const double ratio = spreadOf(ours, &Run::wall).median / spreadOf(wget, &Run::wall).median;
    const Run& r = ours.back();
    std::printf("  the engine in this process, per request: %.1f us wall, %.1f us CPU\n",
                spreadOf(ours, &Run::wall).median * 1e6 / static_cast<double>(r.requests),
                spreadOf(ours, &Run::cpu).median * 1e6 / static_cast<double>(r.requests));
    if (target_ratio > 0)
        std::printf("  ratio engine in-process / wget as a process: %.2f (target at most %.2f)%s\n",
                    ratio,
                    target_ratio, ratio <= target_ratio ? "" : "  MISSED");
    else
        std::printf("  ratio engine in-process / wget as a process: %.2f\n", ratio);
    if (r.pictures != site.pictureCount() || wget.back().pictures != site.pictureCount())
        std::printf("  expected %d pictures from each\n", site.pictureCount());
    std::printf("\n");
    std::fflush(stdout);
    return true;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto flag = [&args](const char* name) {
        const bool given = std::find(args.begin(), args.end(), name) != args.end();
        args.erase(std::remove(args.begin(), args.end(), name), args.end());
        return given;
    };
    const bool relayClosing = flag("--relay-closing");
    const bool noRelay = flag("--no-relay");
    const int rounds = args.size() > 0 ? std::max(1, std::atoi(args[0].c_str())) : 5;
    const int relayRounds = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 3;

    const bench::ScratchDir scratch("keepalive_bench.");
    const BenchSite site;
    site.write(scratch.path() / "site");
    NginxProcess nginx((scratch.path() / "nginx").string(), (scratch.path() / "site").string());
    std::printf("site: %d pages, %d pictures, depth 3; nginx on 127.0.0.1\n\n", site.pages,
                site.pictureCount());

    const fs::path work = scratch.path() / "crawls";
    bool done = scenario("loopback, nginx keeps connections alive",
                         Target{nginx, nginx.keepAlivePort(), nullptr}, rounds, 0.8, site, work);
    if (done && !noRelay) {
        const DelayRelay relay(nginx.keepAlivePort(), std::chrono::milliseconds(10));
        done = scenario("10 ms each way (relay), nginx keeps connections alive",
                        Target{nginx, relay.port(), &relay}, relayRounds, 1.0, site, work);
    }
    if (done)
        done = scenario("loopback, nginx closes every connection (keepalive_timeout 0)",
                        Target{nginx, nginx.closingPort(), nullptr}, rounds, 0, site, work);
    if (done && relayClosing && !noRelay) {
        const DelayRelay relay(nginx.closingPort(), std::chrono::milliseconds(10));
        done = scenario("10 ms each way (relay), nginx closes every connection",
                        Target{nginx, relay.port(), &relay}, relayRounds, 0, site, work);
    }
    nginx.stop();
    if (nginxInterrupted()) {
        std::fprintf(stderr, "interrupted; nginx stopped\n");
        return 130;
    }
    return 0;
}
