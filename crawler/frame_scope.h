// FrameScope: closes the frames a step opened above `depth` when it leaves early (an error
// ending the run), so the frames below belong to whoever opened them and nothing dangles.
#pragma once

#include "site_crawl.h"

#include <cstddef>

class FrameScope {
public:
    FrameScope(SiteCrawl& crawl, std::size_t depth) : crawl_(crawl), depth_(depth) {}
    ~FrameScope() {
        while (crawl_.openPageCount() > depth_)
            crawl_.closeTopPage();
    }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    SiteCrawl& crawl_;
    std::size_t depth_;
};
