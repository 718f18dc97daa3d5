/*
 * Keeps a list beside the client's own record of requests sent ahead, and trims it by the client's
 * reply codes before counting. A picture's temporary file waits in a map under its request until
 * the download takes it; a page has no file. Two times per site steer the rest: one holds new
 * requests back, the other tells replies asked for before a pause from later ones.
 */
#include "lane_scheduler.h"

#include "url_helpers.h"

#include <algorithm>

void LaneScheduler::beginRun(int lanes) {
    dropAll();
    lanes_ = std::clamp(lanes, 1, 16);
    client_.MaxHostConnections = lanes_;
    pausedUntil_.clear();
    pausedAt_.clear();
}

void LaneScheduler::dropAll() {
    // The client lets go first, since its transfers write through descriptors that belong to the
    // files removed below.
    client_.DropPrefetches();
    ahead_.clear();
    files_.clear(); // removes each temporary file
}

void LaneScheduler::prune() {
    std::erase_if(ahead_,
                  [this](const Ahead& a) { return client_.prefetchReplyCode(a.url, a.kind) < 0; });
}

bool LaneScheduler::laneFree(const std::string& site) {
    if (!active())
        return false;
    const auto paused = pausedUntil_.find(site);
    if (paused != pausedUntil_.end()) {
        if (std::chrono::steady_clock::now() < paused->second)
            return false;
        // Only the end of the pause is forgotten; its start stays in pausedAt_ for beforeRequest
        // to compare with.
        pausedUntil_.erase(paused);
    }
    prune();
    // A reply that has arrived but still waits for the walk fills its lane too: with 4 lanes, four
    // such entries give false.
    const auto busy = std::count_if(ahead_.begin(), ahead_.end(),
                                    [&](const Ahead& a) { return a.site == site; });
    // The walk's own request is nearly always one of these, taken over.
    return busy < lanes_;
}

bool LaneScheduler::picture(const std::string& request, TCmdType kind,
                            const std::string& incoming, const std::string& cookie,
                            const TNMHTTP::BodyCut& cut) {
    if (files_.count(request) != 0)
        return false; // the same picture twice on a page goes the second time as it comes
    std::string error;
    std::optional<PictureFile> file = PictureFile::create(incoming, error);
    if (!file)
        return false; // the download will say why, in its turn
    if (!client_.Prefetch(request, kind, file->temporaryPath(), cookie, file->descriptor(), cut))
        return false;
    ahead_.push_back({request, kind, siteOf(request), Clock::now(), false});
    // Stored only once the transfer has started; on the returns above, the file goes out of scope
    // and files_ gets no entry.
    files_.emplace(request, std::move(*file));
    return true;
}

bool LaneScheduler::page(const std::string& url, const std::string& cookie) {
    if (!client_.Prefetch(url, TCmdType::CmdGET, std::string(), cookie))
        return false;
    ahead_.push_back({url, TCmdType::CmdGET, siteOf(url), Clock::now(), true});
    return true;
}

std::size_t LaneScheduler::pagesAhead() {
    prune();
    return static_cast<std::size_t>(
        std::count_if(ahead_.begin(), ahead_.end(), [](const Ahead& a) { return a.page; }));
}

std::optional<PictureFile> LaneScheduler::takePicture(const std::string& request) {
    const auto it = files_.find(request);
    if (it == files_.end())
        return std::nullopt;
    std::optional<PictureFile> file(std::move(it->second));
    files_.erase(it);
    return file;
}

void LaneScheduler::beforeRequest(const std::string& url, TCmdType kind) {
    const int status = client_.prefetchReplyCode(url, kind);
    if (status != 429 && status != 503)
        return;
    const auto it = std::find_if(ahead_.begin(), ahead_.end(), [&](const Ahead& a) {
        return a.url == url && a.kind == kind;
    });
    // Without an entry or a pause of its site, the reply stays. Sent at second 10 with a pause at
    // 12, it is dropped; sent at 15, it is kept.
    const auto paused = it == ahead_.end() ? pausedAt_.end() : pausedAt_.find(it->site);
    // Sent while the server was asking to be spared: what it says now may differ.
    if (paused != pausedAt_.end() && paused->second >= it->sent)
        client_.DropPrefetch(url, kind);
}

void LaneScheduler::pause(const std::string& site, std::chrono::milliseconds howLong) {
    const Clock::time_point now = Clock::now();
    // A later pause replaces the earlier one, even when it ends sooner.
    pausedAt_[site] = now;
    pausedUntil_[site] = now + howLong;
}
