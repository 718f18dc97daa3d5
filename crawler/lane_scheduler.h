// LaneScheduler: the requests the walk makes ahead of itself. While the walk waits for one
// reply, the pictures and pages it will ask for next are already on their way over the other
// connections to their host (the lanes); when the walk asks, the client hands it the request
// fetched ahead as if made then (see TNMHTTP::Prefetch), so every event, text and rule comes in
// the walk's own order. Which items to fetch ahead is the walk's decision (fetch_ahead.cpp);
// this keeps their count per host within the lanes, holds the pictures' temporary files until
// the walk takes them, pauses a busy host and drops everything at Stop and at a run's end.
#pragma once

#include "nmhttp.h"
#include "picture_file.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class LaneScheduler {
public:
    // Page text fetched ahead and not yet taken, for all pages; past it no page goes ahead.
    static constexpr std::size_t kPageTextBudget = std::size_t{64} << 20;

    explicit LaneScheduler(TNMHTTP& client) : client_(client) {}
    LaneScheduler(const LaneScheduler&) = delete;
    LaneScheduler& operator=(const LaneScheduler&) = delete;

    // A run begins with `lanes` connections per host (1: nothing goes ahead).
    void beginRun(int lanes);
    // Everything fetched ahead and not taken is dropped, its files removed.
    void dropAll();
    bool active() const { return lanes_ > 1; }

    // Whether a request to `site` (scheme://host:port) may go ahead now: a lane free, and the
    // site not paused.
    bool laneFree(const std::string& site);
    // Fetch ahead a picture's request (its GET, or the size test's HEAD) into a new temporary
    // file in `incoming`; false when it did not start.
    // `cut` ends its GET on the picture's header, as the download's own would.
    bool picture(const std::string& request, TCmdType kind, const std::string& incoming,
                 const std::string& cookie, const TNMHTTP::BodyCut& cut = {});
    // Fetch ahead a page, its text kept for the walk; false when it did not start.
    bool page(const std::string& url, const std::string& cookie);
    // Room for more page text ahead.
    bool pageTextRoom() const { return client_.prefetchedTextBytes() < kPageTextBudget; }
    // Pages fetched ahead and not yet taken, and how many of the lanes pages may hold before
    // pictures: a page leads to more work for the lanes, a picture to none.
    std::size_t pagesAhead();
    std::size_t pageLanes() const { return static_cast<std::size_t>(std::max(1, lanes_ / 3)); }

    // The temporary file the picture request was fetched ahead into, for the download to
    // write to (the client then takes the transfer over); empty when none.
    std::optional<PictureFile> takePicture(const std::string& request);
    bool hasPicture(const std::string& request) const { return files_.count(request) != 0; }
    // Until it goes: then nothing fetched ahead for the picture request still writes into the
    // file it was given.
    class Release {
    public:
        Release(TNMHTTP& client, std::string request)
            : client_(client), request_(std::move(request)) {}
        ~Release() {
            client_.DropPrefetch(request_, TCmdType::CmdGET);
            client_.DropPrefetch(request_, TCmdType::CmdHEAD);
        }
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;

    private:
        TNMHTTP& client_;
        std::string request_;
    };
    Release release(const std::string& request) { return Release(client_, request); }
    // The walk is about to make this request: a busy server's reply fetched ahead before the
    // walk last waited for that server is not handed over (the walk asks afresh).
    void beforeRequest(const std::string& url, TCmdType kind);
    // A busy server (429, 503) asked the walk to wait: nothing goes ahead to it meanwhile.
    void pause(const std::string& site, std::chrono::milliseconds howLong);

    // Requests fetched ahead that the walk took over, and ones it never asked for (or would
    // have sent differently), since the scheduler was made.
    std::size_t taken() const { return client_.prefetchesTaken(); }
    std::size_t unused() const { return client_.prefetchesDropped(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Ahead {
        std::string url;
        TCmdType kind;
        std::string site;
        Clock::time_point sent;
        bool page;
    };
    // Forgets what the client no longer holds (taken over or dropped).
    void prune();

    TNMHTTP& client_;
    int lanes_ = 1;
    std::vector<Ahead> ahead_;
    std::map<std::string, PictureFile> files_; // picture request -> its temporary file
    std::map<std::string, Clock::time_point> pausedUntil_;
    std::map<std::string, Clock::time_point> pausedAt_; // the latest pause of each site
};
