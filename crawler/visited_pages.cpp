#include "visited_pages.h"

#include <utility>

VisitedPages::Visit* VisitedPages::find(const std::string& address) {
    auto it = visits_.find(address);
    if (it == visits_.end())
        return nullptr;
    // A few steps at most: redirect() points at final targets, but a target may redirect
    // later, when it is fetched again.
    for (int step = 0; step < 8 && !it->second.redirectsTo.empty(); ++step) {
        const auto target = visits_.find(it->second.redirectsTo);
        if (target == visits_.end())
            break;
        it = target;
    }
    return &it->second;
}

void VisitedPages::redirect(const std::string& address, const std::string& target, int level) {
    if (address == target)
        return;
    const auto at = visits_.find(target);
    // A target that itself redirected stands for its own target.
    const std::string final =
        at != visits_.end() && !at->second.redirectsTo.empty() ? at->second.redirectsTo : target;
    if (final == address)
        return;
    if (at == visits_.end())
        visits_[final].level = level;
    visits_[address].redirectsTo = final;
}

std::size_t VisitedPages::bytesOf(const std::vector<PageItem>& links) {
    std::size_t bytes = links.capacity() * sizeof(PageItem);
    for (const PageItem& item : links)
        bytes += item.address.capacity();
    return bytes;
}

void VisitedPages::finish(const std::string& address, bool cut, std::vector<PageItem> links) {
    Visit* visit = find(address);
    if (!visit)
        return;
    if (visit->linksKept) {
        keptBytes_ -= bytesOf(visit->links);
        visit->links.clear();
        visit->linksKept = false;
    }
    visit->cut = cut;
    if (!cut)
        return;
    links.shrink_to_fit();
    const std::size_t bytes = bytesOf(links);
    // Past the budget the page is fetched again instead.
    if (keptBytes_ + bytes > keptLinksBudget)
        return;
    keptBytes_ += bytes;
    visit->links = std::move(links);
    visit->linksKept = true;
}

std::vector<PageItem> VisitedPages::takeLinks(Visit& visit) {
    if (!visit.linksKept)
        return {};
    keptBytes_ -= bytesOf(visit.links);
    visit.linksKept = false;
    return std::exchange(visit.links, {});
}
