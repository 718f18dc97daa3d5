// What a crawl waits for in the HTTP client, timed against the command-line tools people use
// instead, on loopback servers in one run, the three taking turns round by round:
//   pages, closing: N small pages from a server that closes every connection after its reply
//            (curl and wget are told to do the same), bodies held in memory or discarded;
//   pages, kept:    the same from a server that keeps connections alive, as most do;
//   picture: one large body streamed into a file, with the peak memory it cost.
// Prints the median wall time of each with its range, the ratios, and the client's own CPU time
// per request (its thread only: the servers run in this process too).
//
//   bench_http [pages] [picture MiB] [rounds]     (default 300 64 5)
#include "nmhttp.h"

#include <httplib.h>

#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {
using bench::medianMs;

// The peak resident size so far: what streaming the body may raise it by.
long peakRssKiB() {
    return bench::statusKiB("VmHWM");
}

double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A page server on loopback; `keepAlive` false: every connection closes after its reply.
class PageServer {
public:
    PageServer(const std::string& page, bool keepAlive) {
        server_.Get("/p.*", [&page](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html");
        });
        server_.set_keep_alive_max_count(keepAlive ? 1000000 : 1);
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageServer() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

struct Spread {
    double median, low, high; // ms
};
Spread spreadMs(const std::vector<double>& seconds) {
    return {bench::median(seconds) * 1e3, *std::min_element(seconds.begin(), seconds.end()) * 1e3,
            *std::max_element(seconds.begin(), seconds.end()) * 1e3};
}

// The pages fetched by the client, curl and wget in turns; prints the figures.
void timePages(const char* title, const std::string& base, int pages, int rounds, bool keepAlive,
               const bench::ScratchDir& scratch) {
    const std::string list = scratch.file(keepAlive ? "kept.txt" : "closing.txt");
    {
        std::ofstream out(list);
        for (int i = 0; i < pages; ++i)
            out << base << "/p" << i << ".html\n";
    }
    std::string curlArgs;
    for (int i = 0; i < pages; ++i)
        curlArgs += " " + base + "/p" + std::to_string(i) + ".html -o /dev/null";
    const std::string curl = std::string("curl -s") + (keepAlive ? "" : " -H 'Connection: close'");
    const std::string wget =
        std::string("wget -q") + (keepAlive ? "" : " --no-http-keep-alive") + " -O /dev/null -i ";

    TNMHTTP client;
    client.InputFileMode = false;
    client.TimeOut = 0;
    std::vector<double> cpu;
    const auto times = bench::inTurns(
        rounds, {[&] {
                     const double before = threadCpuSeconds();
                     for (int i = 0; i < pages; ++i)
                         client.Get(base + "/p" + std::to_string(i) + ".html");
                     cpu.push_back(threadCpuSeconds() - before);
                 },
                 [&] { bench::runOrDie(curl + curlArgs); },
                 [&] { bench::runOrDie(wget + list); }});
    const Spread ours = spreadMs(times[0]);
    const Spread theirs[] = {spreadMs(times[1]), spreadMs(times[2])};
    std::printf("%d pages of 2 KiB, %s:\n", pages, title);
    std::printf("  TNMHTTP %7.1f ms [%.1f-%.1f]   curl %7.1f ms [%.1f-%.1f]   wget %7.1f ms "
                "[%.1f-%.1f]   ours/curl %.2f   ours/wget %.2f\n",
                ours.median, ours.low, ours.high, theirs[0].median, theirs[0].low,
                theirs[0].high, theirs[1].median, theirs[1].low, theirs[1].high,
                ours.median / theirs[0].median, ours.median / theirs[1].median);
    const Spread perRequest = spreadMs(cpu);
    std::printf("  TNMHTTP CPU per request %.1f us [%.1f-%.1f]\n", perRequest.median * 1e3 / pages,
                perRequest.low * 1e3 / pages, perRequest.high * 1e3 / pages);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 300;
    const int pictureMiB = argc > 2 ? std::atoi(argv[2]) : 64;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

    const std::string page(2048, 'h');
    const std::string picture(static_cast<std::size_t>(pictureMiB) << 20, '\xd8');
    httplib::Server server;
    server.Get("/big.jpg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(picture.size(), "image/jpeg",
                                 [&](std::size_t offset, std::size_t length, httplib::DataSink& s) {
                                     return s.write(picture.data() + offset,
                                                    std::min<std::size_t>(length, 1 << 16));
                                 });
    });
    server.set_keep_alive_max_count(1);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const bench::ScratchDir scratch("bench_http.");

    {
        const PageServer closing(page, false);
        timePages("one connection each", closing.base(), pages, rounds, false, scratch);
    }
    {
        const PageServer kept(page, true);
        timePages("over kept connections", kept.base(), pages, rounds, true, scratch);
    }

    TNMHTTP client;
    client.TimeOut = 0;
    const std::string file = scratch.file("big.jpg");
    const long rssBefore = peakRssKiB();
    client.InputFileMode = true;
    client.Body = file;
    const double oursBig = medianMs(rounds, [&] { client.Get(base + "/big.jpg"); });
    const long rssGrowth = peakRssKiB() - rssBefore;
    const double curlBig =
        medianMs(rounds, [&] { bench::runOrDie("curl -s -o " + file + " " + base + "/big.jpg"); });
    const double wgetBig =
        medianMs(rounds, [&] { bench::runOrDie("wget -q -O " + file + " " + base + "/big.jpg"); });
    std::printf("one %d MiB picture into a file:\n", pictureMiB);
    std::printf("  TNMHTTP %8.1f ms   curl %8.1f ms   wget %8.1f ms   ours/curl %.2f   "
                "ours/wget %.2f\n",
                oursBig, curlBig, wgetBig, oursBig / curlBig, oursBig / wgetBig);
    // The served picture is already in memory, so a client that held the body would raise the
    // peak by about its size again.
    std::printf("  peak memory grew by %ld KiB while TNMHTTP streamed it (holding it: ~%d KiB)\n",
                rssGrowth, pictureMiB * 1024);

    server.stop();
    serving.join();
    return 0;
}
