/*
 * Scans the attribute once from left to right, cutting out one address and its descriptors per
 * round and keeping the best candidate met so far. Each descriptor token is folded into a
 * Candidate, which starts as a valid 1x entry and turns invalid at the first descriptor that
 * cannot be read. Only a valid candidate reaches the caller's usable test, and only one that
 * passes is compared with the best, so a large but unusable picture never hides a smaller usable
 * one.
 */
#include "srcset.h"

#include "attribute_value.h"

#include <cstdint>

namespace {
// A size as a descriptor writes it: digits, for a density with an optional fraction. Digits
// past what matters are read but not counted, so a long run cannot overflow.
struct Size {
    bool valid = false;
    double value = 0;
};

Size readNumber(std::string_view digits, bool fraction) {
    Size size;
    if (digits.empty())
        return size;
    double whole = 0;
    std::size_t at = 0;
    // Once whole reaches 1e15 further digits are consumed without being added, so the value stays
    // below 1e16 and widths that differ only past the sixteenth digit compare equal.
    for (; at < digits.size() && digits[at] >= '0' && digits[at] <= '9'; ++at)
        if (whole < 1e15)
            whole = whole * 10 + (digits[at] - '0');
    const bool hadWhole = at > 0;
    double part = 0;
    // ".5" passes here without a whole part; "1.5" gives whole 1 and part 5 * 0.1.
    if (fraction && at < digits.size() && digits[at] == '.') {
        ++at;
        double scale = 0.1;
        const std::size_t from = at;
        for (; at < digits.size() && digits[at] >= '0' && digits[at] <= '9'; ++at, scale /= 10)
            part += (digits[at] - '0') * scale;
        if (at == from)
            return size; // "2." is no number
    } else if (!hadWhole) {
        return size;
    }
    // Anything left over, as in "1e3", makes the whole number invalid.
    if (at != digits.size())
        return size;
    size.value = whole + part;
    size.valid = size.value > 0;
    return size;
}

struct Candidate {
    enum class By { none, width, density };
    By by = By::none;
    double size = 1; // a candidate without a descriptor is 1x
    bool valid = true;
};

// One descriptor ("480w", "2x", "1.5x", "300h") applied to the candidate.
void applyDescriptor(std::string_view token, Candidate& c) {
    // The token must not be empty; the parser passes only tokens with at least one character.
    const char unit = token.back();
    const std::string_view number = token.substr(0, token.size() - 1);
    if (unit == 'w' && c.by == Candidate::By::none) {
        const Size s = readNumber(number, false);
        c.valid = c.valid && s.valid;
        c.by = Candidate::By::width;
        c.size = s.value;
    } else if (unit == 'x' && c.by == Candidate::By::none) {
        const Size s = readNumber(number, true);
        c.valid = c.valid && s.valid;
        c.by = Candidate::By::density;
        // A unit whose branch is barred because by is already set also lands here: in "480w 2x"
        // the x fails the test for h and invalidates the candidate. A readable "300h" changes
        // nothing, so alone it leaves the candidate at 1x.
        c.size = s.value;
    } else if (unit != 'h' || !readNumber(number, false).valid) {
        c.valid = false;
    }
}

// A width outranks a density whatever the numbers, so 1w beats 3x. The strict comparison keeps the
// earlier of two equals.
bool larger(const Candidate& a, const Candidate& b) {
    const bool aWide = a.by == Candidate::By::width;
    const bool bWide = b.by == Candidate::By::width;
    if (aWide != bWide)
        return aWide;
    return a.size > b.size;
}
} // namespace

std::string largestSrcsetCandidate(std::string_view srcset,
                                   const std::function<bool(const std::string&)>& usable) {
    std::string best;
    Candidate bestSize;
    bool found = false;
    std::size_t at = 0;
    const std::size_t n = srcset.size();
    while (at < n) {
        while (at < n && (isHtmlWhiteSpace(srcset[at]) || srcset[at] == ','))
            ++at;
        if (at >= n)
            break;
        const std::size_t urlFrom = at;
        while (at < n && !isHtmlWhiteSpace(srcset[at]))
            ++at;
        std::size_t urlEnd = at;
        Candidate candidate;
        if (srcset[urlEnd - 1] == ',') {
            // "a.jpg," ends its candidate: no descriptors.
            while (urlEnd > urlFrom && srcset[urlEnd - 1] == ',')
                --urlEnd;
        } else {
            // Descriptors up to the next comma outside parentheses, split at white space.
            std::size_t tokenFrom = std::string_view::npos;
            bool inParens = false;
            for (;; ++at) {
                // A comma inside parentheses stays in its token, but the end of the text ends the
                // candidate even when a parenthesis is still open.
                const bool end = at >= n || (!inParens && srcset[at] == ',');
                const bool split = end || (!inParens && isHtmlWhiteSpace(srcset[at]));
                if (split) {
                    if (tokenFrom != std::string_view::npos)
                        applyDescriptor(srcset.substr(tokenFrom, at - tokenFrom), candidate);
                    tokenFrom = std::string_view::npos;
                    if (end)
                        break;
                    continue;
                }
                if (srcset[at] == '(')
                    inParens = true;
                else if (srcset[at] == ')')
                    inParens = false;
                if (tokenFrom == std::string_view::npos)
                    tokenFrom = at;
            }
            if (at < n)
                ++at; // past the comma
        }
        if (!candidate.valid || urlEnd == urlFrom)
            continue;
        std::string url(srcset.substr(urlFrom, urlEnd - urlFrom));
        if (!usable(url))
            continue;
        if (!found || larger(candidate, bestSize)) {
            best = std::move(url);
            bestSize = candidate;
            found = true;
        }
    }
    return best;
}
