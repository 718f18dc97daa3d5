#include "visited_pages.h"

#include <utility>

VisitedPages::Visit* VisitedPages::find(const std::string& address) {
    const auto it = visits_.find(address);
    return it == visits_.end() ? nullptr : &it->second;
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
