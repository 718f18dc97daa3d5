// Depth as distance: a page first met deep in the walk is walked again when it is met nearer
// the start, if the depth cut its first walk short; the pages then in reach are walked and
// their pictures found, with no page fetched more than needed.
#include "engine_fixture.h"

#include <algorithm>

namespace {
int countOf(const Lines& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
} // namespace

// The start links a first (a -> c -> b) and then b: b was met three links out, where the depth
// refused its link to d; met one link out it is walked again from the links it kept.
TEST_F(EngineTest, PageMetNearerTheStartIsWalkedAgain) {
    site.page("/s.html", "<A HREF=\"a.html\"><A HREF=\"b.html\">");
    site.page("/a.html", "<A HREF=\"c.html\">");
    site.page("/c.html", "<A HREF=\"b.html\">");
    site.page("/b.html", "<IMG SRC=\"b.gif\"><A HREF=\"d.html\">");
    site.page("/d.html", "<IMG SRC=\"d.gif\">");
    site.picture("/b.gif");
    site.picture("/d.gif");
    host.recurseDepth = "4";
    runFrom(site.url("/s.html"));

    EXPECT_EQ(site.requested(), (Lines{"/s.html", "/a.html", "/c.html", "/b.html", "/b.gif",
                                       "/d.html", "/d.gif"}));
    EXPECT_EQ(incomingFiles(), (Lines{"b.gif", "d.gif"}));
    const Lines log = logLines();
    const int again = logIndex("Walking " + site.url("/b.html") + " again, 1 link from the start.");
    ASSERT_GE(again, 0) << join(log);
    // Depth-first still: b's links are walked where the start's link to b stands.
    EXPECT_EQ(log[static_cast<std::size_t>(again) - 1], "Fetching link " + site.url("/b.html"));
    EXPECT_EQ(log[static_cast<std::size_t>(again) + 1], "Fetching link " + site.url("/d.html"));
    EXPECT_EQ(crawl.visitedPages.find(site.url("/b.html"))->level, 1);
}

// A page cut short makes every page that led to it cut short too: met nearer the start, the
// pages below it are walked again as far as the new distance reaches.
TEST_F(EngineTest, CutShortPassesUpThePagesThatLedThere) {
    site.page("/s.html", "<A HREF=\"a.html\"><A HREF=\"b.html\">");
    site.page("/a.html", "<A HREF=\"b.html\">");
    site.page("/b.html", "<A HREF=\"c.html\">");
    site.page("/c.html", "<A HREF=\"e.html\">");
    site.page("/e.html", "<IMG SRC=\"e.gif\">");
    site.picture("/e.gif");
    host.recurseDepth = "4";
    runFrom(site.url("/s.html"));

    // s a b c at levels 0-3, e refused; b at level 1 puts c at 2 and e at 3.
    EXPECT_EQ(site.requested(),
              (Lines{"/s.html", "/a.html", "/b.html", "/c.html", "/e.html", "/e.gif"}));
    EXPECT_TRUE(logHas("Walking " + site.url("/c.html") + " again, 2 links from the start."));
    EXPECT_EQ(countOf(logLines(), "Depth exceeded -- not fetched."), 1);
}

// A page whose walk the depth never cut is not walked again, however near it is met later;
// one past the kept-links budget is fetched again, its pictures not taken twice.
TEST_F(EngineTest, WalkedAgainOnlyWhenCutAndFetchedWhenNotKept) {
    struct Case {
        const char* name;
        bool bLinksOn;             // b leads further (and so is cut at its first walk)
        std::size_t keptBudget;
        Lines requested;
    };
    const Case cases[] = {
        {"complete", false, std::size_t{64} << 20,
         {"/s.html", "/a.html", "/b.html", "/b.gif"}},
        {"kept", true, std::size_t{64} << 20,
         {"/s.html", "/a.html", "/b.html", "/b.gif", "/d.html"}},
        {"past the budget", true, 0,
         {"/s.html", "/a.html", "/b.html", "/b.gif", "/b.html", "/d.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear();
        emptyIncoming();
        site.clearRequests();
        site.page("/s.html", "<A HREF=\"a.html\"><A HREF=\"b.html\">");
        site.page("/a.html", "<A HREF=\"b.html\">");
        site.page("/b.html", std::string("<IMG SRC=\"b.gif\">") +
                                 (c.bLinksOn ? "<A HREF=\"d.html\">" : ""));
        site.page("/d.html", "x");
        site.picture("/b.gif");
        host.recurseDepth = "3";
        crawl.visitedPages.keptLinksBudget = c.keptBudget;
        runFrom(site.url("/s.html"));
        EXPECT_EQ(site.requested(), c.requested);
        EXPECT_EQ(incomingFiles(), Lines{"b.gif"});
        EXPECT_EQ(logHas("Walking " + site.url("/b.html") + " again, 1 link from the start."),
                  c.bLinksOn);
    }
}

// A page met through a redirect is the page it led to: "dir" redirecting to "dir/" once
// "dir/" was walked costs the redirect only, and "dir/" met after "dir" is not fetched again.
TEST_F(EngineTest, RedirectLeadsToThePageItNames) {
    struct Case {
        const char* name;
        const char* html;
        Lines requested;
    };
    const Case cases[] = {
        {"the folder first", "<A HREF=\"dir/\"><A HREF=\"dir\">",
         {"/s.html", "/dir/", "/dir/a.gif", "/dir"}},
        {"the redirect first", "<A HREF=\"dir\"><A HREF=\"dir/\">",
         {"/s.html", "/dir", "/dir/", "/dir/a.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear();
        emptyIncoming();
        site.clearRequests();
        site.page("/s.html", c.html);
        site.set("/dir", Reply::redirect(site.url("/dir/"), 301));
        site.page("/dir/", "<IMG SRC=\"a.gif\">");
        site.picture("/dir/a.gif");
        runFrom(site.url("/s.html"));
        EXPECT_EQ(site.requested(), c.requested) << join(logLines());
        EXPECT_EQ(incomingFiles(), Lines{"a.gif"});
    }
}

// Met nearer the start through a redirect, a page cut short is walked again from its kept links.
TEST_F(EngineTest, RedirectNearerTheStartWalksItsTargetAgain) {
    site.page("/s.html", "<A HREF=\"a.html\"><A HREF=\"old.html\">");
    site.page("/a.html", "<A HREF=\"b.html\">");
    site.set("/old.html", Reply::redirect(site.url("/b.html"), 301));
    site.page("/b.html", "<A HREF=\"c.html\">");
    site.page("/c.html", "<IMG SRC=\"c.gif\">");
    site.picture("/c.gif");
    host.recurseDepth = "3";
    runFrom(site.url("/s.html"));
    // b at level 2 could not lead to c; old.html at level 1 leads to b, now one link nearer.
    EXPECT_EQ(site.requested(),
              (Lines{"/s.html", "/a.html", "/b.html", "/old.html", "/c.html", "/c.gif"}));
    EXPECT_TRUE(logHas("Walking " + site.url("/b.html") + " again, 1 link from the start."))
        << join(logLines());
}
