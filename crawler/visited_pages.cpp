/*
 * Each address has one entry in a hash map, and a redirected address's entry leads through
 * redirectsTo to the entry that counts for it. finish() and takeLinks() move link lists into and
 * out of those entries, and restore() replaces a whole entry. All three adjust one running byte
 * total, which holds only while linksKept and the list change together. When tracking is on,
 * changed entries are noted by key, so a caller can fetch them with stored().
 */
#include "visited_pages.h"

#include <utility>

// The pointer leads into the map and outlasts later insertions, but not Clear().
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
    // With a already leading to b, redirect(b, a) resolves its target to b itself and stops here,
    // so b never points at itself.
    if (final == address)
        return;
    if (at == visits_.end()) {
        visits_[final].level = level;
        noteChanged(final);
    }
    visits_[address].redirectsTo = final;
    noteChanged(address);
}

// Counts capacity, not size, so the amount subtracted later equals the amount added as long as the
// list is untouched in between.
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
    // Noted before the budget test below, since the visit changes even when its links are not
    // kept.
    changed(address);
    if (visit->linksKept) {
        keptBytes_ -= bytesOf(visit->links);
        visit->links.clear();
        visit->linksKept = false;
    }
    visit->cut = cut;
    if (!cut)
        return;
    // Spare room would count against the budget, so it is given up before measuring.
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

// Unlike find(), which settles for the last entry present, this notes nothing when a redirect
// leads to an address with no entry.
void VisitedPages::changed(const std::string& address) {
    if (!trackChanges)
        return;
    auto it = visits_.find(address);
    for (int step = 0; step < 8 && it != visits_.end() && !it->second.redirectsTo.empty(); ++step)
        it = visits_.find(it->second.redirectsTo);
    if (it != visits_.end())
        changed_.insert(it->first);
}

const VisitedPages::Visit* VisitedPages::stored(const std::string& address) const {
    const auto it = visits_.find(address);
    return it == visits_.end() ? nullptr : &it->second;
}

void VisitedPages::restore(const std::string& address, Visit visit) {
    Visit& into = visits_[address];
    // The replaced entry's links leave the total first, or restoring an address twice would count
    // them twice.
    if (into.linksKept)
        keptBytes_ -= bytesOf(into.links);
    into = std::move(visit);
    if (into.linksKept)
        keptBytes_ += bytesOf(into.links);
}

std::string VisitedPages::linksText(const std::vector<PageItem>& links) {
    // One line a link: its kind, whether it names a stylesheet, its address (percent-encoded,
    // so never a line break).
    std::string text;
    for (const PageItem& item : links) {
        text += item.kind == PageItem::Kind::Frame ? 'F' : 'L';
        text += item.stylesheet ? '1' : '0';
        text += item.address;
        text += '\n';
    }
    return text;
}

std::vector<PageItem> VisitedPages::readLinks(const std::string& text) {
    std::vector<PageItem> links;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // A line needs both marks and at least one address character: "L1x" is read, "L1" is
        // skipped.
        if (end - at > 2 && (text[at] == 'L' || text[at] == 'F')) {
            PageItem item;
            item.kind = text[at] == 'F' ? PageItem::Kind::Frame : PageItem::Kind::Link;
            item.stylesheet = text[at + 1] == '1';
            item.address = text.substr(at + 2, end - at - 2);
            links.push_back(std::move(item));
        }
        at = end + 1;
    }
    return links;
}
