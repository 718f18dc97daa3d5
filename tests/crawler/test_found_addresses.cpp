// What the walk asks for when pages write their addresses as real pages do: character
// references, spaces, pictures in srcset, lazy-loading and style attributes, and the further
// picture types.
#include "engine_fixture.h"

namespace {
// The signature is followed by 40 zero bytes, added as a counted string because a plain literal
// would end at its first zero.
const std::string pngBytes = "\x89PNG\r\n\x1A\n" + std::string(40, '\0');
const std::string jpegBytes = "\xFF\xD8\xFF\xE0" + std::string(40, '\0');
} // namespace

// Each case is served as /d/p.html and walked in a run of its own; the exact requests, in order,
// and the files left behind are then compared.
TEST_F(EngineTest, AddressesAsPagesWriteThem) {
    struct Case {
        const char* name;
        std::string html;
        bool widerSources;
        // Needed here for .png and .JPEG only: cases with it off still expect big.jpg to be
        // fetched.
        bool moreTypes;
        // Written relative to /d unless the entry already starts with /d/.
        Lines requested; // after the page itself
        // In name order, not request order: x.gif is requested before big.jpg but listed after it.
        Lines files;
    };
    const Case cases[] = {
        {"character reference", "<A HREF=\"list.html?a=1&amp;b=2\">", true, false,
         {"/list.html?a=1&b=2"}, {}},
        {"numeric references", "<A HREF=\"list.html?a=1&#38;b=2&#x26;c=3\">", true, false,
         {"/list.html?a=1&b=2&c=3"}, {}},
        {"white space around", "<IMG SRC=\"  x.gif\n\">", true, false, {"/x.gif"}, {"x.gif"}},
        {"space inside", "<IMG SRC=\"my x.gif\">", true, false, {"/my%20x.gif"}, {"my x.gif"}},
        {"a name beginning with http", "<IMG SRC=\"http_logo.gif\">", true, false,
         {"/d/http_logo.gif"}, {"http_logo.gif"}},
        {"srcset's largest", "<IMG SRC=\"x.gif\" srcset=\"small.jpg 100w, big.jpg 800w\">", true,
         false, {"/x.gif", "/big.jpg"}, {"big.jpg", "x.gif"}},
        {"srcset off", "<IMG SRC=\"x.gif\" srcset=\"small.jpg 100w, big.jpg 800w\">", false, false,
         {"/x.gif"}, {"x.gif"}},
        {"picture source", "<picture><source srcset=\"big.jpg 2x, small.jpg 1x\"></picture>",
         true, false, {"/big.jpg"}, {"big.jpg"}},
        {"lazy loading", "<img data-src=\"x.gif\"><div data-original='big.jpg'></div>", true,
         false, {"/x.gif", "/big.jpg"}, {"big.jpg", "x.gif"}},
        {"background and style",
         "<td background=\"x.gif\"><div style=\"background: url('big.jpg')\"></div>", true, false,
         {"/x.gif", "/big.jpg"}, {"big.jpg", "x.gif"}},
        {"style block", "<style>body { background: url(x.gif) }</style>", true, false,
         {"/x.gif"}, {"x.gif"}},
        {"png and jpeg collected", "<IMG SRC=\"a.png\"><IMG SRC=\"b.JPEG\">", true, true,
         {"/a.png", "/b.JPEG"}, {"a.png", "b.JPEG"}},
        {"png and jpeg not collected", "<IMG SRC=\"a.png\"><IMG SRC=\"b.JPEG\">", true, false,
         {}, {}},
    };
    site.picture("/d/x.gif");
    // Registered with a plain space, although the request target is expected as /d/my%20x.gif.
    site.picture("/d/my x.gif");
    site.picture("/d/http_logo.gif");
    site.picture("/d/big.jpg", jpegBytes);
    site.picture("/d/small.jpg", jpegBytes);
    site.set("/d/a.png", Reply::picture(pngBytes, "image/png"));
    site.picture("/d/b.JPEG", jpegBytes);
    // The body holds no links, so the character reference cases end with this request.
    site.page("/d/list.html", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear();
        // A leftover x.gif would make the next case save its picture as x-1.gif and fail the file
        // comparison.
        emptyIncoming();
        site.clearRequests();
        host.widerSources = c.widerSources;
        host.moreTypes = c.moreTypes;
        site.page("/d/p.html", c.html);
        runFrom(site.url("/d/p.html"));
        Lines expected{"/d/p.html"};
        // "/x.gif" becomes "/d/x.gif", while "/d/http_logo.gif" is kept as it stands.
        for (const std::string& r : c.requested)
            expected.push_back(r.rfind("/d/", 0) == 0 ? r : "/d" + r);
        Lines targets;
        for (const RecordedRequest& r : site.requests())
            targets.push_back(r.target);
        // Comparing whole lists also catches unwanted requests, such as small.jpg beside the
        // chosen big.jpg.
        EXPECT_EQ(targets, expected) << join(logLines());
        EXPECT_EQ(incomingFiles(), c.files);
    }
}
