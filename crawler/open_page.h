// One frame of the walk: a fetched page whose scan is in progress, at its link level.
#pragma once

#include "page_scan.h"
#include "site_crawl.h"

#include <cstddef>
#include <string>
#include <utility>

struct SiteCrawl::OpenPage {
    OpenPage(int level, PageScan scan) : level(level), scan(std::move(scan)) {}

    // What the frame costs: its text and base, and the frame itself.
    std::size_t heldBytes() const { return scan.heldBytes() + sizeof(OpenPage); }

    int level;
    PageScan scan;
};
