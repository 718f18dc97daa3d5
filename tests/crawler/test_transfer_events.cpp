// What the client's events tell while a transfer runs: status texts, progress and log lines in
// their order, Stop in each phase of a transfer, and Go during a run.
#include "engine_fixture.h"

#include <algorithm>
#include <set>

using Kind = HostEvent::Kind;

namespace {
// A body sent in `blocks` blocks of `block` bytes with a pause before each; with `announce`
// false it goes out chunked, without a Content-Length.
Reply slowBody(int blocks, std::size_t block, int pauseMs, bool announce = true,
               const char* type = "image/gif") {
    // A GIF's signature first: only a picture is kept.
    std::string bytes(static_cast<std::size_t>(blocks) * block, 'x');
    bytes.replace(0, 6, "GIF89a");
    Reply reply = Reply::picture(bytes, type);
    reply.slow(block, pauseMs);
    if (!announce)
        reply.length = Reply::Length::Chunked;
    return reply;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// The list without runs of equal neighbours.
Lines withoutRepeats(const Lines& lines) {
    Lines out;
    for (const std::string& l : lines)
        if (out.empty() || out.back() != l)
            out.push_back(l);
    return out;
}
} // namespace

// One page request, every tell in its order: the lookup, the client's events, the scan, and
// for a page that names no picture, why the run saved none.
TEST_F(EngineTest, EveryTellOfAPageRequestInOrder) {
    const std::string noneFound = "No pictures saved: the 1 page walked names no .jpg or .gif "
                                  "picture ('Also collect .jpeg and .png' is off)";
    site.page("/p.html", "x");
    runFrom(site.address("/p.html"));
    const std::string root = site.url("");
    EXPECT_EQ(host.trace(),
              (Lines{"history " + site.address("/p.html"), "run begins",
                     "status Looking for host..." + root, "log Looking for host..." + root,
                     "status Contacted " + root + ", waiting for response...",
                     "status Receiving " + site.url("/p.html") + "...",
                     // the whole body in one block: the bar ends at 0, cleared
                     "progress 1 0", "position 0", "label ", "status Success", "log Success",
                     "position 0", "label ", "status Transaction Completed 200", "status Done.",
                     "log No more images found.",
                     "log Run summary: 1 page walked, 0 pictures saved, 0 pictures skipped, 0 "
                     "failed, T s.",
                     "status " + noneFound, "log " + noneFound, "run ends"}));
}

// Every block of a body sets the bar and then the label from the same two numbers; a complete
// body leaves the bar at 0 and the label empty.
TEST_F(EngineTest, ProgressOfAnnouncedAndUnannouncedBodies) {
    site.page("/p.html", "<IMG SRC=\"known.gif\"><IMG SRC=\"unknown.gif\">");
    site.set("/known.gif", slowBody(8, 1000, 15));
    site.set("/unknown.gif", slowBody(8, 1000, 15, false));
    runFrom(site.url("/p.html"));

    const auto& events = host.events();
    std::set<std::string> labels;
    int maximumAt12 = -1;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const HostEvent& e = events[i];
        if (e.kind != Kind::ProgressLabel || e.text.empty())
            continue;
        labels.insert(e.text);
        ASSERT_GT(i, 0u);
        const HostEvent& bar = events[i - 1];
        ASSERT_EQ(bar.kind, Kind::Progress) << e.text;
        const int percent =
            bar.maximum == 0 ? 0 : static_cast<int>(bar.position * 100LL / bar.maximum);
        EXPECT_EQ(e.text, std::to_string(percent) + "% of " + std::to_string(bar.maximum));
        if (e.text == "12% of 8000")
            maximumAt12 = bar.maximum;
    }
    bool partial = false;
    for (const std::string& l : labels)
        partial |= l != "0% of 8000" && l.find("% of 8000") != std::string::npos;
    EXPECT_TRUE(partial) << "no share of a known length was shown";
    EXPECT_TRUE(labels.count("0% of 0")) << "an unknown length shows 0% of 0";
    EXPECT_TRUE(labels.count("12% of 8000"));
    EXPECT_EQ(maximumAt12, 8000);
    const Lines statuses = host.texts(Kind::Status);
    const std::set<std::string> shown(statuses.begin(), statuses.end());
    EXPECT_TRUE(shown.count("Receiving " + incoming() + "/known.gif"));
    EXPECT_TRUE(shown.count("Receiving " + site.url("/p.html") + "..."));
    // Once a body is complete the bar and the label are cleared.
    const Lines labelsSet = host.texts(Kind::ProgressLabel);
    ASSERT_FALSE(labelsSet.empty());
    EXPECT_EQ(labelsSet.back(), "");
    const auto lastBar = std::find_if(events.rbegin(), events.rend(), [](const HostEvent& e) {
        return e.kind == Kind::Progress || e.kind == Kind::ProgressPosition;
    });
    ASSERT_NE(lastBar, events.rend());
    EXPECT_EQ(lastBar->position, 0);
    EXPECT_EQ(incomingFiles(), (Lines{"known.gif", "unknown.gif"}));
}

// The status line after each of the client's events, for a page found by name and a picture
// from another (numeric) site: the lookup and connect texts name the page's site throughout.
TEST_F(EngineTest, StatusTextsOfEachEventNameThePageLastRequested) {
    const std::string page = site.url("/p.html", "localhost");
    const std::string named = site.url("", "localhost");
    site.page("/p.html", "<IMG SRC=\"" + site.url("/a.gif") + "\">");
    site.picture("/a.gif");
    runFrom(page);

    EXPECT_EQ(withoutRepeats(host.texts(Kind::Status)),
              (Lines{"Looking for host..." + named, "Host " + named + " resolved, contacting...",
                     "Contacted " + named + ", waiting for response...",
                     "Receiving " + page + "...", "Success", "Transaction Completed 200", "Done.",
                     "Contacted " + named + ", waiting for response...",
                     "Receiving " + incoming() + "/a.gif", "Success", "Transaction Completed 200",
                     "Done."}));
}

// Stop while a picture arrives: that download is recorded as fetched, the open scans only log.
TEST_F(EngineTest, StopDuringPictureTransferEndsTheRun) {
    site.page("/p.html", "<IMG SRC=\"slow.gif\"><IMG SRC=\"next.gif\"><A HREF=\"more.html\">"
                         "<FRAME SRC=\"frame.html\">");
    site.set("/slow.gif", slowBody(200, 500, 10));
    site.picture("/next.gif");
    site.page("/more.html", "x");
    onFirst(Kind::Status, "Receiving " + incoming() + "/slow.gif",
            [this] { later([this] { crawl.btnStopClick(); }); });
    runFrom(site.url("/p.html"));

    const std::string root = site.url("");
    const Lines lines = logLines();
    const int stop = logIndex("Aborted by user.");
    ASSERT_GE(stop, 0) << join(lines);
    const Lines tail(lines.begin() + stop, lines.end());
    // The walk unwinds without logging the items it passes.
    EXPECT_EQ(tail, (Lines{"Aborted by user.", "Abort Error in retrieveImage()",
                           "Run summary: 1 page walked, 0 pictures saved, 0 pictures skipped, 0 "
                           "failed, stopped by the user, T s."}));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/slow.gif"}));
    EXPECT_TRUE(crawl.fetchedImages.Contains(root + "/slow.gif"));
    EXPECT_TRUE(crawl.stopWalk);
    EXPECT_EQ(status(), "Aborted by user.");
    EXPECT_EQ(host.events().back().kind, Kind::RunEnds);
    EXPECT_FALSE(crawl.running());
}

TEST_F(EngineTest, StopDuringPageTransfer) {
    site.page("/p.html", "<A HREF=\"slow.html\"><A HREF=\"after.html\">");
    site.set("/slow.html", slowBody(200, 500, 10, true, "text/html"));
    site.page("/after.html", "x");
    onFirst(Kind::Status, "Receiving " + site.url("/slow.html") + "...",
            [this] { later([this] { crawl.btnStopClick(); }); });
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(logHas("Abort Error in go()"));
    EXPECT_FALSE(logHas("Fetching link " + site.url("/after.html")));
    EXPECT_EQ(site.count("/after.html"), 0);
}

TEST_F(EngineTest, StopWithNothingInProgress) {
    crawl.btnStopClick();
    EXPECT_EQ(host.trace(), (Lines{"status Aborted by user.", "log Aborted by user."}));
    EXPECT_FALSE(crawl.stopWalk) << "no run to end: the next Go starts afresh anyway";
}

// Stop pressed in a run when its transfer has just finished (nothing left to abort) still ends
// the run: the walk takes no further step.
TEST_F(EngineTest, StopBetweenTransfersEndsTheRun) {
    site.page("/p.html", "<IMG SRC=\"a.gif\"><A HREF=\"q.html\">");
    site.picture("/a.gif");
    site.page("/q.html", "x");
    onFirst(Kind::Log, "Success", [this] { crawl.btnStopClick(); });
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.requested(), (Lines{"/p.html"}));
    EXPECT_TRUE(logHas("Aborted by user."));
    EXPECT_FALSE(crawl.running());
}

// Go is refused while a run goes on, also when it comes straight to the engine.
TEST_F(EngineTest, GoIsRefusedDuringARun) {
    site.page("/p.html", "<A HREF=\"slow.html\">");
    site.set("/slow.html", slowBody(30, 100, 10, true, "text/html"));
    bool runningDuring = false;
    onFirst(
        [this](const HostEvent& e) {
            return e.kind == Kind::Status &&
                   startsWith(e.text, "Receiving " + site.url("/slow.html"));
        },
        [this, &runningDuring] {
            later([this, &runningDuring] {
                runningDuring = crawl.running();
                host.urlSelector = "127.0.0.1:1/other.html";
                pressGo();
                crawl.btnGoClick();
            });
        });
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(runningDuring);
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/slow.html"}));
    EXPECT_EQ(host.trace({Kind::History, Kind::RunBegins, Kind::RunEnds, Kind::ErrorReport}),
              (Lines{"history " + site.url("/p.html"), "run begins", "run ends"}));
    EXPECT_FALSE(crawl.running());
}
