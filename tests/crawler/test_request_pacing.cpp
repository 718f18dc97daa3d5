// The wait between requests: every request after the first of a run waits the set time after
// the one before it ended; Stop during the wait ends the run; the setting is read at each
// request, so a bad value fails where it is read.
#include "engine_fixture.h"

#include <chrono>
#include <mutex>

using Clock = std::chrono::steady_clock;
using Kind = HostEvent::Kind;

namespace {
// Serves `reply` and notes when each request arrived.
struct Arrivals {
    std::mutex lock;
    std::vector<Clock::time_point> times;

    Route serving(Reply reply) {
        return [this, reply](const RecordedRequest&) {
            std::lock_guard<std::mutex> hold(lock);
            times.push_back(Clock::now());
            return reply;
        };
    }
};
} // namespace

TEST_F(EngineTest, EveryRequestAfterTheFirstWaitsTheSetTime) {
    Arrivals arrivals;
    site.set("/p.html", arrivals.serving(Reply::page("<IMG SRC=\"a.gif\"><A HREF=\"q.html\">")));
    site.set("/a.gif", arrivals.serving(Reply::picture(gifBytes())));
    site.set("/q.html", arrivals.serving(Reply::page("x")));
    host.waitBetween = "150";
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/a.gif", "/q.html"}));
    ASSERT_EQ(arrivals.times.size(), 3u);
    for (std::size_t i = 1; i < arrivals.times.size(); ++i)
        EXPECT_GE(arrivals.times[i] - arrivals.times[i - 1], std::chrono::milliseconds(150))
            << "request " << i;
}

TEST_F(EngineTest, StopDuringTheWaitEndsTheRun) {
    site.page("/p.html", "<IMG SRC=\"a.gif\"><A HREF=\"q.html\">");
    site.picture("/a.gif");
    site.page("/q.html", "x");
    host.waitBetween = "60000";
    onFirst(Kind::Log, "Success", [this] { later([this] { crawl.btnStopClick(); }, 20); });
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.requested(), (Lines{"/p.html"}));
    EXPECT_TRUE(logHas("Aborted by user."));
    EXPECT_FALSE(crawl.running());
    EXPECT_TRUE(incomingFiles().empty());
}

TEST_F(EngineTest, WaitThatIsNotAWholeNumberEndsTheRunWhereItIsRead) {
    site.page("/p.html", "<IMG SRC=\"a.gif\">");
    site.picture("/a.gif");
    host.waitBetween = "soon";
    runFrom(site.url("/p.html"));
    // The first request never waits, so the setting is first read before the picture.
    EXPECT_EQ(site.requested(), (Lines{"/p.html"}));
    EXPECT_EQ(reports(), (Lines{"'soon' is not a valid integer value"}));
}
