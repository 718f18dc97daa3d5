// The walk's use of the page scanner: each item it yields becomes its log line and, where it
// names something to fetch, that request, before the next item is taken. What the scanner
// yields for which text is the text tests' business (test_page_scan.cpp).
#include "engine_fixture.h"

#include <utility>

using Kind = HostEvent::Kind;

namespace {
std::string withRoot(std::string line, const std::string& root) {
    for (std::size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at))
        line.replace(at, 1, root), at += root.size();
    return line;
}
} // namespace

// One page with every kind of item. Each log line is paired with the requests made by the
// time it was logged: a fetch comes right after its "Fetching" line, and before the next one.
TEST_F(EngineTest, ScanItemsAreLoggedAndFetchedOneAtATimeInPageOrder) {
    site.page("/l.html", "<IMG SRC=\"in.gif\">");
    site.page("/f.html", "x");
    for (const char* p : {"/a.gif", "/dir/abs.gif", "/in.gif", "/b.gif"})
        site.picture(p);
    const std::string root = site.url("");
    // Malformed markers last: a marker's value is looked for anywhere after it.
    site.page("/p.html",
              withRoot("<FRAME SRC=\"f.html\"><A HREF=\"l.html\"><IMG SRC=\"a.gif\">"
                       "<IMG SRC=\"@//dir//abs.gif\"><A HREF=\"b.gif\"><IMG ALT><A HREF>",
                       root));
    std::vector<std::pair<std::string, std::size_t>> logged;
    host.watch([this, &logged](const HostEvent& e) {
        if (e.kind == Kind::Log)
            logged.emplace_back(e.text, site.requests().size());
    });
    runFrom(site.url("/p.html"));

    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"Looking for host..." + root, 0},
        {"Success", 1},
        {"Fetching image " + root + "/a.gif", 1},
        {"Success", 2},
        // an absolute value is normalized like a relative one
        {"Fetching image " + root + "/dir/abs.gif", 2},
        {"Success", 3},
        {"Error:  malformed <IMG SRC=\"...\">, missing SRC", 3},
        {"No more images found.", 3},
        {"Fetching link " + root + "/l.html", 3},
        {"Looking for host..." + root, 3},
        {"Success", 4},
        {"Fetching image " + root + "/in.gif", 4},
        {"Success", 5},
        {"No more images found.", 5},
        {"Fetching link " + root + "/b.gif", 5},
        {"Success", 6},
        {"Error:  malformed HREF=\"...\", missing =", 6},
        {"Fetching frame " + root + "/f.html", 6},
        {"Looking for host..." + root, 6},
        {"Success", 7},
        {"No more images found.", 7},
        {"Run summary: 3 pages walked, 4 pictures saved, 0 pictures skipped, 0 failed, T s.", 7},
    };
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/a.gif", "/dir/abs.gif", "/l.html", "/in.gif",
                                       "/b.gif", "/f.html"}));
}

// 404 replies: the text depends on how the body ended.
TEST_F(EngineTest, FailureTexts) {
    Reply announced = Reply::notFound();
    Reply untilClose = Reply::notFound();
    untilClose.length = Reply::Length::UntilClose;
    site.set("/a.html", announced);
    site.set("/b.html", untilClose);
    site.page("/p.html", "<A HREF=\"a.html\"><A HREF=\"b.html\">");
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(logHas("File not found:  " + site.url("/a.html")));
    EXPECT_TRUE(logHas("Object not found:  " + site.url("/b.html")));
}

// The wider picture sources and the value rules reach the requests: a lazy-loaded picture, the
// largest of a srcset, a CSS background, references decoded and what a request line cannot
// carry percent-encoded (the server sees the encoded target, never a refusal).
TEST_F(EngineTest, WiderSourcesAndEncodedNamesAreRequestedInPageOrder) {
    // The server decodes the target it is sent: these are the names the page means.
    for (const char* p : {"/lazy.gif", "/my pic.gif", "/big.gif", "/bg.gif", "/caf\xc3\xa9.gif"})
        site.picture(p);
    site.page("/caf\xc3\xa9.html", "<div style=\"background:url('/bg.gif')\">");
    site.page("/p.html", "<div data-src=\"lazy.gif\"><IMG SRC=\" my pic.gif\">"
                         "<img srcset=\"small.gif 1x, big.gif 2x\">"
                         "<A HREF=\"caf&#233;.html\"><A HREF=\"caf&#xe9;.gif\">");
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(logHas("Fetching image " + site.url("/my%20pic.gif"))) << join(logLines());
    EXPECT_EQ(crawl.tally.picturesFailed, 0) << join(logLines());
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/lazy.gif", "/my%20pic.gif", "/big.gif",
                                       "/caf%C3%A9.html", "/bg.gif", "/caf%C3%A9.gif"}));
}
