// The largest candidate of a srcset value.
#include "srcset.h"

#include "url_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table below. An empty largest means that no candidate of the value is usable, so
// the result must be empty too.
struct Case {
    const char* name;
    const char* srcset;
    const char* largest;
};

bool jpgOrGif(const std::string& url) {
    return endsInPictureName(url);
}

TEST(Srcset, LargestCandidate) {
    // In the rows with faulty descriptors the faulty candidate would often win if it were let
    // through: big.jpg 2x 3x would beat small.jpg, which counts as 1x. The same holds for a.jpg 2x
    // (x, y), where the parentheses spoil the candidate and b.jpg wins at 1x. A bare number is
    // faulty as well, so e.jpg 1 does not count as 1x.
    const Case cases[] = {
        {"widths", "s.jpg 480w, l.jpg 1080w, m.jpg 800w", "l.jpg"},
        {"densities", "a.jpg, b.jpg 2x, c.jpg 1.5x", "b.jpg"},
        {"fractions", "a.jpg 1.25x, b.jpg 1.5x, c.jpg .75x", "b.jpg"},
        {"no descriptor counts as 1x", "a.jpg 0.5x, b.jpg", "b.jpg"},
        {"no descriptor against a larger density", "a.jpg, b.jpg 1.01x", "b.jpg"},
        {"a single candidate", "only.gif", "only.gif"},
        {"a width outranks any density", "a.jpg 3x, b.jpg 100w, c.jpg", "b.jpg"},
        {"of equals the first", "a.jpg 2x, b.jpg 2x, c.jpg 2.0x", "a.jpg"},
        {"a height is ignored", "a.jpg 100w 900h, b.jpg 200w", "b.jpg"},
        {"white space of any kind", "\n\ta.jpg\t1x ,\r\n  b.jpg\f3x\n", "b.jpg"},
        {"commas inside an address", "a,1.jpg 1x, b,2.jpg 2x", "b,2.jpg"},
        {"commas without space end nothing", "a.jpg,b.jpg 2x", "a.jpg,b.jpg"},
        {"trailing commas end the candidate", "a.jpg,, b.jpg 2x,,", "b.jpg"},
        {"leading commas and empty candidates", ",, ,a.jpg 2x,,,", "a.jpg"},
        {"a comma in parentheses", "a.jpg 2x (x, y), b.jpg", "b.jpg"},
        {"huge numbers do not overflow",
         "a.jpg 99999999999999999999999999999w, b.jpg 5w", "a.jpg"},
        // Candidates browsers drop: the rest still counts.
        {"an unknown descriptor", "big.jpg 2q, small.jpg", "small.jpg"},
        {"two densities", "big.jpg 2x 3x, small.jpg", "small.jpg"},
        {"a width beside a density", "big.jpg 900w 2x, small.jpg", "small.jpg"},
        {"a zero width or density", "a.jpg 0w, b.jpg 0x, c.jpg", "c.jpg"},
        {"no number", "a.jpg w, b.jpg x, c.jpg -2x, d.jpg 2.x, e.jpg 1", ""},
        {"a signed width", "a.jpg +900w, b.jpg 1w", "b.jpg"},
        // Only usable candidates compete.
        {"the largest is no picture", "a.webp 3x, b.jpg 2x, c.png 4x", "b.jpg"},
        {"none is a picture", "a.webp 2x, b.png", ""},
        {"empty", "", ""},
        {"only white space and commas", " , ,\t,", ""},
    };
    // EXPECT_EQ does not end the test, so one run reports every failing row, each under its name.
    for (const Case& c : cases)
        EXPECT_EQ(largestSrcsetCandidate(c.srcset, jpgOrGif), c.largest) << c.name;
}

} // namespace
