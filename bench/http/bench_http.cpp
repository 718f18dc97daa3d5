// What a crawl waits for in the HTTP client, timed against the command-line tools people use
// instead, all on one loopback server in one run:
//   pages:   N small pages, each on a connection of its own (the client closes every one;
//            curl and wget are told to do the same), bodies held in memory or discarded;
//   picture: one large body streamed into a file, with the peak memory it cost.
// Prints the median wall time of each and the ratios.
//
//   bench_http [pages] [picture MiB] [rounds]     (default 300 64 5)
#include "nmhttp.h"

#include <httplib.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench_support.h"

namespace {
using bench::medianMs;

// The peak resident size so far: what streaming the body may raise it by.
long peakRssKiB() {
    return bench::statusKiB("VmHWM");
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
    server.Get("/p.*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html");
    });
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
    const std::string list = scratch.file("urls.txt");
    {
        std::ofstream out(list);
        for (int i = 0; i < pages; ++i)
            out << base << "/p" << i << ".html\n";
    }
    std::string curlArgs;
    for (int i = 0; i < pages; ++i)
        curlArgs += " " + base + "/p" + std::to_string(i) + ".html -o /dev/null";

    TNMHTTP client;
    client.InputFileMode = false;
    client.TimeOut = 0;
    const double ours = medianMs(rounds, [&] {
        for (int i = 0; i < pages; ++i)
            client.Get(base + "/p" + std::to_string(i) + ".html");
    });
    const double curl =
        medianMs(rounds, [&] { bench::runOrDie("curl -s -H 'Connection: close'" + curlArgs); });
    const double wget = medianMs(
        rounds, [&] { bench::runOrDie("wget -q --no-http-keep-alive -O /dev/null -i " + list); });
    std::printf("%d pages of 2 KiB, one connection each:\n", pages);
    std::printf("  TNMHTTP %8.1f ms   curl %8.1f ms   wget %8.1f ms   ours/curl %.2f   "
                "ours/wget %.2f\n",
                ours, curl, wget, ours / curl, ours / wget);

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
