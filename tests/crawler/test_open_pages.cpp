// The walk's open pages: any link depth on a flat machine stack in depth-first order, and the
// budget on the page text the open pages hold.
#include "engine_fixture.h"

#include <algorithm>
#include <cstddef>
#include <string>

using Kind = HostEvent::Kind;

namespace {
// The first position where the two differ, for a failure that does not print every line.
std::string firstDifference(const Lines& got, const Lines& want) {
    const std::size_t n = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < n; ++i)
        if (got[i] != want[i])
            return "line " + std::to_string(i) + ": got '" + got[i] + "', want '" + want[i] + "'";
    return "got " + std::to_string(got.size()) + " lines, want " + std::to_string(want.size());
}
} // namespace

// Page n links page n + 1 and then itself. Depth-first, the walk goes all the way down first;
// each page's link to itself (visited) is logged as its frame is resumed, bottom up.
TEST_F(EngineTest, ChainOfTwentyThousandPagesIsWalkedDepthFirst) {
    constexpr int pages = 20000;
    // Absolute links: an address with a query keeps its last segment in the page's base.
    const std::string root = site.url("");
    const auto chainPage = [root](int n) { return root + "/chain?n=" + std::to_string(n); };
    site.set("/chain", Route([chainPage](const RecordedRequest& req) {
                 const int n = std::stoi(req.target.substr(req.target.find("n=") + 2));
                 std::string html;
                 if (n + 1 < pages)
                     html += "<A HREF=\"" + chainPage(n + 1) + "\">";
                 html += "<A HREF=\"" + chainPage(n) + "\">";
                 return Reply::page(html);
             }));
    host.recurseDepth = "100000000";

    // As each page is looked for, the pages above it are open, and only they.
    int lookups = 0;
    std::string openMismatch;
    std::size_t mostHeld = 0;
    std::size_t mostOpen = 0;
    host.watch([&](const HostEvent& e) {
        if (e.kind != Kind::Log)
            return;
        mostHeld = std::max(mostHeld, crawl.heldPageBytes());
        mostOpen = std::max(mostOpen, crawl.openPageCount());
        if (e.text.rfind("Looking for host...", 0) != 0)
            return;
        if (crawl.openPageCount() != static_cast<std::size_t>(lookups) && openMismatch.empty())
            openMismatch = "page " + std::to_string(lookups) + " found " +
                           std::to_string(crawl.openPageCount()) + " pages open";
        ++lookups;
    });
    runFrom(chainPage(0));

    Lines expectedLog;
    Lines expectedRequests;
    for (int n = 0; n < pages; ++n) {
        expectedRequests.push_back("/chain?n=" + std::to_string(n));
        expectedLog.push_back("Looking for host..." + root);
        expectedLog.push_back("Success");
        expectedLog.push_back("No more images found.");
        expectedLog.push_back("Fetching link " + chainPage(std::min(n + 1, pages - 1)));
    }
    for (int n = pages - 2; n >= 0; --n)
        expectedLog.push_back("Fetching link " + chainPage(n));
    expectedLog.push_back("Run summary: " + std::to_string(pages) +
                          " pages walked, 0 pictures saved, 0 pictures skipped, 0 failed, T s.");
    expectedLog.push_back("No pictures saved: the " + std::to_string(pages) +
                          " pages walked name no .jpg or .gif picture ('Also collect .jpeg and "
                          ".png' is off)");
    const Lines log = logLines();
    EXPECT_TRUE(log == expectedLog) << firstDifference(log, expectedLog);
    const Lines requested = site.requested();
    EXPECT_TRUE(requested == expectedRequests) << firstDifference(requested, expectedRequests);
    EXPECT_TRUE(reports().empty()) << join(reports());

    EXPECT_EQ(openMismatch, "");
    EXPECT_EQ(mostOpen, static_cast<std::size_t>(pages));
    // Every open page holds its short text, its base and its frame; nothing more piles up.
    EXPECT_GE(mostHeld, static_cast<std::size_t>(pages) * 40);
    EXPECT_LE(mostHeld, static_cast<std::size_t>(pages) * 1024);
    EXPECT_EQ(crawl.openPageCount(), 0u);
    EXPECT_EQ(crawl.heldPageBytes(), 0u);
}

// Past the budget a deeper page is not fetched, with one line in the log; the walk goes on with
// what follows it, and the page is not marked visited: a shallower link to it still fetches it.
TEST_F(EngineTest, PageTextBudgetRefusesADeeperPageOnly) {
    struct Case {
        std::size_t budget;
        std::size_t padding; // of the page the refusal happens under
        const char* shown;
    };
    const Case cases[] = {
        {32768, 64 << 10, "32768 bytes"},
        {std::size_t{1} << 20, 2 << 20, "1 MiB"},
    };
    site.page("/r.html", "<A HREF=\"a.html\"><A HREF=\"c.html\">");
    site.page("/c.html", "x");
    site.picture("/p.gif");
    host.recurseDepth = "5";
    const std::string root = site.url("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        site.page("/a.html", std::string(c.padding, ' ') + "<A HREF=\"c.html\"><A HREF=\"p.gif\">");
        site.clearRequests();
        host.clear();
        host.clearWatchers();
        emptyIncoming();
        crawl.pageTextBudget = c.budget;
        const std::string refusal =
            std::string("Page not fetched -- the pages open above it hold more than ") + c.shown +
            " of text.";
        std::size_t openAtRefusal = 0;
        std::size_t heldAtRefusal = 0;
        bool visitedAtRefusal = true;
        onFirst(Kind::Log, refusal, [&] {
            openAtRefusal = crawl.openPageCount();
            heldAtRefusal = crawl.heldPageBytes();
            visitedAtRefusal = crawl.visitedPages.Contains(root + "/c.html");
        });
        runFrom(site.url("/r.html"));

        EXPECT_EQ(logLines(),
                  (Lines{"Looking for host..." + root, "Success", "No more images found.",
                         "Fetching link " + root + "/a.html", "Looking for host..." + root,
                         "Success", "No more images found.", "Fetching link " + root + "/c.html",
                         refusal, "Fetching link " + root + "/p.gif", "Success",
                         "Fetching link " + root + "/c.html", "Looking for host..." + root,
                         "Success", "No more images found.",
                         "Run summary: 3 pages walked, 1 picture saved, 0 pictures skipped, 0 "
                         "failed, T s."}));
        EXPECT_EQ(site.requested(), (Lines{"/r.html", "/a.html", "/p.gif", "/c.html"}));
        EXPECT_EQ(openAtRefusal, 2u);
        EXPECT_GT(heldAtRefusal, c.budget);
        EXPECT_FALSE(visitedAtRefusal);
        EXPECT_TRUE(crawl.visitedPages.Contains(root + "/c.html"));
        EXPECT_EQ(incomingFiles(), (Lines{"p.gif"}));
        EXPECT_EQ(crawl.heldPageBytes(), 0u);
    }
}
