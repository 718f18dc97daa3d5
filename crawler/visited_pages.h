// VisitedPages: the addresses a run has accepted, each with the fewest links from the start it
// was walked at. A page first met deep in the walk is walked again when it is met nearer the
// start, so that everything within the depth of the start is reached -- but only when its walk
// was cut short by the depth (its own links, or a page below it that was cut). Such a page's
// links and frames are kept, up to a budget, so that walking it again needs no new request.
#pragma once

#include "page_scan.h"

#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class VisitedPages {
public:
    struct Visit {
        int level = 0;       // links from the start, the fewest it was walked at
        bool cut = false;    // its walk left out something the depth refused
        bool linksKept = false;
        std::vector<PageItem> links; // its links and frames in page order, when kept
        std::string redirectsTo;     // the address it redirected to, whose visit counts for it
    };

    // The most bytes the kept links of all cut pages may hold together.
    std::size_t keptLinksBudget = std::size_t{64} << 20;

    bool Contains(const std::string& address) const { return visits_.count(address) != 0; }
    std::size_t Count() const { return visits_.size(); }
    void Clear() {
        visits_.clear();
        keptBytes_ = 0;
        changed_.clear();
    }
    void Add(const std::string& address, int level) {
        visits_[address].level = level;
        noteChanged(address);
    }
    // The visit of `address`, null when it was never accepted; for an address that redirected,
    // the visit of the page it led to.
    Visit* find(const std::string& address);
    // `address` redirected to `target`: meeting one is meeting the other. A target not visited
    // yet is accepted at `level`.
    void redirect(const std::string& address, const std::string& target, int level);

    // The walk of `address` is over: `cut` says whether it was cut short; a cut page keeps
    // its links (while the budget allows), any other gives them up. An address not visited
    // (the list was cleared meanwhile) is left alone.
    void finish(const std::string& address, bool cut, std::vector<PageItem> links);
    // Hands the kept links of `address` to a new walk of it.
    std::vector<PageItem> takeLinks(Visit& visit);

    std::size_t keptBytes() const { return keptBytes_; }

    // For a run that is written down as it goes (so that it may be resumed): the addresses
    // whose visit changed since the last take, when `trackChanges`.
    bool trackChanges = false;
    // The visit of `address` changed through find(): noted under the address it stands for.
    void changed(const std::string& address);
    std::set<std::string> takeChanged() { return std::exchange(changed_, {}); }
    // The visit kept under `address` itself (no redirect followed); null when none.
    const Visit* stored(const std::string& address) const;
    // A visit as a resumed run had it.
    void restore(const std::string& address, Visit visit);

    // Kept links as one text and back; reading a damaged text gives what it can.
    static std::string linksText(const std::vector<PageItem>& links);
    static std::vector<PageItem> readLinks(const std::string& text);

private:
    static std::size_t bytesOf(const std::vector<PageItem>& links);

    std::unordered_map<std::string, Visit> visits_;
    std::size_t keptBytes_ = 0;
    std::set<std::string> changed_;
    void noteChanged(const std::string& address) {
        if (trackChanges)
            changed_.insert(address);
    }
};
