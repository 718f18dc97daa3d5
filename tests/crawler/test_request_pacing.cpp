// The wait between requests: every request after the first of a run waits the set time after
// the one before it ended; Stop during the wait ends the run; the setting is read at each
// request, so a bad value fails where it is read.
#include "engine_fixture.h"

#include "retry_after.h"

#include <chrono>
#include <mutex>
#include <optional>

using Clock = std::chrono::steady_clock;
using Kind = HostEvent::Kind;

namespace {
// Serves `reply` and notes when each request arrived.
struct Arrivals {
    // The route handlers take this lock to add a time; the test bodies read the list without it,
    // so they do so only once the run has returned.
    std::mutex lock;
    std::vector<Clock::time_point> times;

    // Routes made from one object share its list, so the times stand in order of arrival whichever
    // path was asked for. The route keeps a pointer to this object, which must therefore stay in
    // place as long as requests can come in; the reply is copied into it.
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
    // With fewer arrivals the loop below would compare fewer pairs, or none, and pass without
    // having checked the wait.
    ASSERT_EQ(arrivals.times.size(), 3u);
    // Three arrivals give two gaps: page to picture, picture to linked page. Only a lower bound is
    // checked, so a slow machine cannot fail the test.
    for (std::size_t i = 1; i < arrivals.times.size(); ++i)
        EXPECT_GE(arrivals.times[i] - arrivals.times[i - 1], std::chrono::milliseconds(150))
            << "request " << i;
}

TEST_F(EngineTest, StopDuringTheWaitEndsTheRun) {
    site.page("/p.html", "<IMG SRC=\"a.gif\"><A HREF=\"q.html\">");
    site.picture("/a.gif");
    site.page("/q.html", "x");
    // A full minute, so that the click is sure to fall inside the wait before the picture.
    host.waitBetween = "60000";
    // The first "Success" belongs to the start page. The click is put off a little so that it does
    // not come from within the log call, before the wait has begun.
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

TEST(RetryAfter, SecondsOrADateCappedAtTwoMinutes) {
    const QDateTime now = QDateTime::fromString("2026-12-23T12:00:00Z", Qt::ISODate);
    struct Case {
        const char* value;
        std::optional<int> seconds;
    };
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"120", 120},
        {"121", 120},
        {"99999999999999999999", 120},
        {"0000003", 3}, // leading zeros are no digits of the value
        {"000", 0},
        {"00000000000000000000007", 7},
        {"0000000000000000000000999", 120},
        {"Wed, 23 Dec 2026 12:00:30 GMT", 30},
        {"Wed, 23 Dec 2026 11:00:00 GMT", 0}, // already past
        {"Thu, 24 Dec 2026 12:00:00 GMT", 120},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(retryAfterSeconds(c.value, now), c.seconds) << c.value;
}

// A busy server's 429 or 503 with Retry-After is waited out once and asked once more; without
// Retry-After, or a second time, the reply stands.
TEST_F(EngineTest, ABusyServersRetryAfterIsWaitedOutOnce) {
    int pictureAsks = 0;
    site.page("/p.html", "<IMG SRC=\"busy.gif\"><IMG SRC=\"always.gif\"><IMG SRC=\"plain.gif\">");
    site.set("/busy.gif", Route([&pictureAsks](const RecordedRequest&) {
                 // Only the first ask is refused, so the picture arrives on the second.
                 if (++pictureAsks == 1) {
                     Reply busy = Reply::notFound();
                     busy.status = 503;
                     return busy.header("Retry-After", "1");
                 }
                 return Reply::picture(gifBytes());
             }));
    Reply tooMany = Reply::notFound();
    tooMany.status = 429;
    // This path answers 429 each time, so the second reply is final; a wait of 0 keeps the test
    // quick.
    site.set("/always.gif", tooMany.header("Retry-After", "0"));
    Reply unavailable = Reply::notFound();
    unavailable.status = 503;
    site.set("/plain.gif", unavailable);
    runFrom(site.url("/p.html"));

    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/busy.gif", "/busy.gif", "/always.gif",
                                       "/always.gif", "/plain.gif"}));
    EXPECT_TRUE(logHas("Server busy (503) -- asking once more in 1 s: " + site.url("/busy.gif")));
    EXPECT_TRUE(logHas("Server busy (429) -- asking once more in 0 s: " + site.url("/always.gif")));
    EXPECT_EQ(listed(), (Lines{"busy.gif"}));
    // The two failures are always.gif and plain.gif. The 503 that busy.gif got first is not
    // counted, since its second ask succeeded.
    EXPECT_EQ(logLines().back(), "Run summary: 1 page walked, 1 picture saved, 0 pictures skipped, "
                                 "2 failed (2 pictures), T s.");
}

TEST_F(EngineTest, StopDuringARetryWaitEndsTheRun) {
    Reply busy = Reply::notFound();
    busy.status = 503;
    site.page("/p.html", "<IMG SRC=\"busy.gif\"><A HREF=\"q.html\">");
    site.set("/busy.gif", busy.header("Retry-After", "100"));
    site.page("/q.html", "x");
    onFirst(
        [](const HostEvent& e) { return e.kind == Kind::Log && e.text.rfind("Server busy", 0) == 0; },
        [this] { later([this] { crawl.btnStopClick(); }, 20); });
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/busy.gif"}));
    EXPECT_FALSE(crawl.running());
    // The busy reply stands as the picture's failure.
    EXPECT_EQ(logLines().back(), "Run summary: 1 page walked, 0 pictures saved, 0 pictures "
                                 "skipped, 1 failed (1 picture), stopped by the user, T s.");
}
