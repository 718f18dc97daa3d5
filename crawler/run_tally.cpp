/*
 * Turns the counters of a run into texts for the user: one line of totals, and the reason when no
 * picture was saved. startAnswered() and passedOver() record facts that nothingSaved() reads,
 * while counted() and reasons() phrase the numbers for both texts. nothingSaved() tries its
 * explanations in a fixed order and gives the first that applies, so moving a test changes the
 * message.
 */
#include "run_tally.h"

#include "url_helpers.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {
std::string counted(int n, const char* one, const char* many) {
    // Only 1 takes the singular; 0 gives "0 pictures".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "(1 fetched before, 2 too small)", or nothing when every count is 0.
std::string reasons(const std::vector<std::pair<int, std::string>>& parts) {
    std::string text;
    for (const auto& [n, what] : parts) {
        if (n == 0)
            continue;
        // The first part brings the opening bracket and a space before it, so the result can
        // follow a count directly. Parts that are 0 leave no stray comma.
        text += (text.empty() ? " (" : ", ") + std::to_string(n) + " " + what;
    }
    return text.empty() ? text : text + ")";
}

// The standard phrase of the codes a start page is likely to answer; others go by number.
const char* reasonPhrase(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 414: return "URI Too Long";
    case 429: return "Too Many Requests";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // With no phrase, startAnswered() writes the number alone: "418", beside "404 Not Found".
    default: return nullptr;
    }
}
} // namespace

// An empty result means there is nothing to explain. The parameter `stopped` hides the member that
// summary() reads, so the caller's value counts here.
std::string RunTally::nothingSaved(bool stopped, bool morePictureTypes) const {
    if (picturesSaved > 0 || empty())
        return {};
    const std::string prefix = "No pictures saved: ";
    if (start == Start::Unreachable)
        return prefix + "the start page could not be reached";
    // Tested before the error reply, so a start page that answered 401 after a refused login is
    // reported as the login, not as "401 Unauthorized".
    if (loginRefused)
        return prefix + "a site asked for a login and it was not given";
    if (start == Start::ErrorReply)
        return prefix + "the start page answered " + startReply;
    // A walk ended on purpose (Stop) or by a page out of reach has said so in its log.
    if (stopped)
        return {};
    // summary() adds up the same seven counters. A new reason for skipping belongs in both sums
    // and both lists, or a total and its brackets disagree.
    const int skipped =
        skippedFetchedBefore + skippedNameTaken + skippedTooSmall + skippedNoFreeName +
        skippedCollectedBefore + skippedDuplicate + skippedFewPixels;
    if (skipped > 0 || picturesFailed > 0) {
        // With 2 fetched before, 1 too small and 1 failed this gives "3 pictures skipped (2
        // fetched before, 1 too small), 1 picture failed".
        std::string why;
        if (skipped > 0)
            why = counted(skipped, "picture", "pictures") + " skipped" +
                  reasons({{skippedFetchedBefore, "fetched before"},
                           {skippedNameTaken, "name already in the folder"},
                           {skippedTooSmall, "too small"},
                           {skippedNoFreeName, "no free name"},
                           {skippedCollectedBefore, "collected before"},
                           {skippedDuplicate, skippedDuplicate == 1 ? "duplicate" : "duplicates"},
                           {skippedFewPixels, "too few pixels"}});
        if (picturesFailed > 0)
            why += (why.empty() ? "" : ", ") +
                   counted(picturesFailed, "picture", "pictures") + " failed";
        return prefix + why;
    }
    if (!morePictureTypes && !otherTypePictures.empty()) {
        std::size_t png = 0;
        // Whatever does not end in .png is worded as .jpeg below, so the wording relies on
        // passedOver() being given just these two kinds.
        for (const std::string& address : otherTypePictures)
            png += endsWithNoCase(withoutFragment(address), ".png") ? 1 : 0;
        const std::size_t n = otherTypePictures.size();
        // The set is not empty here, so png == n means that all are .png. With 1 of 3 the text
        // says ".png or .jpeg".
        const char* kinds = png == n ? ".png" : png == 0 ? ".jpeg" : ".png or .jpeg";
        return prefix + counted(static_cast<int>(n), "picture", "pictures") +
               (n == 1 ? " was " : " were ") + kinds +
               " (turn on 'Also collect .jpeg and .png')";
    }
    // The last resort, when nothing was skipped, failed or passed over. The verb follows the page
    // count: "the 1 page walked names no", "the 5 pages walked name no".
    std::string none = prefix + "the " + counted(pagesWalked, "page", "pages") + " walked " +
                       (pagesWalked == 1 ? "names" : "name") + " no " +
                       (morePictureTypes ? ".jpg, .jpeg, .gif or .png" : ".jpg or .gif") +
                       " picture";
    if (!morePictureTypes)
        none += " ('Also collect .jpeg and .png' is off)";
    return none;
}

void RunTally::passedOver(const std::vector<std::string>& addresses) {
    // Bounds the memory a large site can take. The number told by nothingSaved() stops at 4096 as
    // well.
    constexpr std::size_t kept = 4096;
    for (const std::string& address : addresses) {
        if (otherTypePictures.size() >= kept)
            return;
        otherTypePictures.insert(address);
    }
}

void RunTally::startAnswered(int status) {
    // Marks the start as failed whatever the status is, so it is to be called for an error reply
    // only.
    start = Start::ErrorReply;
    startStatus = status;
    const char* phrase = reasonPhrase(status);
    startReply = std::to_string(status) + (phrase ? std::string(" ") + phrase : std::string());
}

std::string RunTally::summary() const {
    const int skipped =
        skippedFetchedBefore + skippedNameTaken + skippedTooSmall + skippedNoFreeName +
        skippedCollectedBefore + skippedDuplicate + skippedFewPixels;
    // Measured up to this call, so a summary asked for later shows a longer run. The steady clock
    // is not disturbed when the system time is changed.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    // Brackets appear only for counts above 0, and stylesheets only when some were read: "Run
    // summary: 12 pages walked (1 not a page), 5 pictures saved, 3 pictures skipped (3 too small),
    // 1 failed (1 page), 8.4 s."
    return "Run summary: " + counted(pagesWalked, "page walked", "pages walked") +
           reasons({{notPages, notPages == 1 ? "not a page" : "not pages"}}) + ", " +
           (stylesheetsRead > 0
                ? counted(stylesheetsRead, "stylesheet read", "stylesheets read") + ", "
                : std::string()) +
           counted(picturesSaved, "picture saved", "pictures saved") + ", " +
           counted(skipped, "picture skipped", "pictures skipped") +
           reasons({{skippedFetchedBefore, "fetched before"},
                    {skippedNameTaken, "name already in the folder"},
                    {skippedTooSmall, "too small"},
                    {skippedNoFreeName, "no free name"},
                           {skippedCollectedBefore, "collected before"},
                           {skippedDuplicate, skippedDuplicate == 1 ? "duplicate" : "duplicates"},
                           {skippedFewPixels, "too few pixels"}}) +
           ", " + std::to_string(pagesFailed + picturesFailed) + " failed" +
           reasons({{pagesFailed, pagesFailed == 1 ? "page" : "pages"},
                    {picturesFailed, picturesFailed == 1 ? "picture" : "pictures"}}) +
           (stopped ? ", stopped by the user" : "") + ", " + took + ".";
}
