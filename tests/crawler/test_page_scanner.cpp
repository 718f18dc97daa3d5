// The page scanner on small pages: what each marker, malformed or not, makes it log and fetch.
#include "crawl_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>

using Lines = std::vector<std::string>;

namespace {
struct ScanCase {
    const char* name;
    std::string page;
    // The log after "Looking for host..." and "Success"; "@" stands for the site's root.
    Lines log;
};

std::string withRoot(std::string line, const std::string& root) {
    for (std::size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at))
        line.replace(at, 1, root), at += root.size();
    return line;
}
} // namespace

TEST_F(CrawlTest, ScannerMarkersAndMalformedTags) {
    const ScanCase cases[] = {
        {"img without src",
         "<IMG ALT=\"x\">",
         {"Error:  malformed <IMG SRC=\"...\">, missing SRC", "No more images found."}},
        {"img src without =",
         "<IMG SRC x.gif>",
         {"Error:  malformed <IMG SRC=\"...\">, missing =", "No more images found."}},
        {"img without opening quote",
         "<IMG SRC=x.gif>",
         {"Error:  malformed <IMG SRC=\"...\">, missing first \"", "No more images found."}},
        {"single quotes are not quotes",
         "<img src='x.gif'>",
         {"Error:  malformed <IMG SRC=\"...\">, missing first \"", "No more images found."}},
        {"any letter case",
         "<iMg SrC=\"m.GIF\">",
         {"Fetching image @/m.GIF", "Success", "No more images found."}},
        {"src inside lowsrc",
         "<IMG LOWSRC=\"low.gif\" SRC=\"hi.gif\">",
         {"Fetching image @/low.gif", "Success", "No more images found."}},
        {"unquoted value takes the next quoted one",
         "<IMG SRC=a.gif><A HREF=\"b.gif\">",
         {"Fetching image @/b.gif", "Success", "No more images found.", "Fetching link @/b.gif",
          "Success"}},
        {"picture address with a query is no picture",
         "<IMG SRC=\"x.gif?v=1\">",
         {"No more images found."}},
        {"absolute picture kept as written",
         "<IMG SRC=\"@//dir//abs.gif\">",
         {"Fetching image @//dir//abs.gif", "Success", "No more images found."}},
        {"text after a zero byte is not scanned",
         std::string("<A HREF=\"a.html\">\0<IMG SRC=\"z.gif\">", 35),
         {"No more images found.", "Fetching link @/a.html", "Depth exceeded -- not fetched."}},
        {"href without =",
         "<A HREF>x</A>",
         {"No more images found.", "Error:  malformed HREF=\"...\", missing ="}},
        {"href without opening quote",
         "<A HREF=x.html>",
         {"No more images found.", "Error:  malformed HREF=\"...\", missing first \""}},
        {"href in any tag, mailto skipped",
         "<LINK href=\"s.css\"><A HREF=\"Mailto:x@y\">",
         {"No more images found.", "Fetching link @/s.css", "Depth exceeded -- not fetched."}},
        {"root-relative link",
         "<A HREF=\"/ab\">",
         {"No more images found.", "Fetching link @/ab", "Depth exceeded -- not fetched."}},
        {"frame without src",
         "<FRAME NAME=\"f\">",
         {"No more images found.", "Error:  malformed <FRAME SRC=\"...\">, missing SRC"}},
        {"frame src without =",
         "<FRAME SRC f.html>",
         {"No more images found.", "Error:  malformed <FRAME SRC=\"...\">, missing ="}},
        {"frame without opening quote",
         "<FRAME SRC=f.html>",
         {"No more images found.", "Error:  malformed <FRAME SRC=\"...\">, missing first \""}},
        {"frame needs a blank; frameset is no frame",
         "<FRAME\tSRC=\"t.html\"><FRAMESET SRC=\"s.html\">",
         {"No more images found."}},
        {"a marker missing after the end still counts before it",
         "<FRAME SRC=\"f.html\"><IMG ALT><A HREF>",
         {"Error:  malformed <IMG SRC=\"...\">, missing SRC", "No more images found.",
          "Error:  malformed HREF=\"...\", missing =", "Fetching frame @/f.html",
          "Depth exceeded -- not fetched."}},
        {"frame",
         "<FRAME SRC=\"f.html\">",
         {"No more images found.", "Fetching frame @/f.html", "Depth exceeded -- not fetched."}},
    };
    for (const char* p : {"/m.GIF", "/low.gif", "/b.gif", "/dir/abs.gif"})
        site.picture(p);
    form->recurseDepth->setText("1");
    const std::string root = site.url("");
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = withRoot(c.page, root);
        site.page("/case.html", page);
        form->textLog->clear();
        runFrom(site.url("/case.html"));
        Lines expected = {"Looking for host..." + root, "Success"};
        for (const std::string& l : c.log)
            expected.push_back(withRoot(l, root));
        EXPECT_EQ(logLines(), expected);
    }
}

// A page made of nothing but broken markers: every occurrence is logged, once and in order.
TEST_F(CrawlTest, PageOfManyBrokenMarkers) {
    const int n = 5000;
    std::string page;
    for (int i = 0; i < n; ++i)
        page += "<A HREF";
    for (int i = 0; i < n; ++i)
        page += "<IMG>";
    form->recurseDepth->setText("1");
    site.page("/many.html", page);
    runFrom(site.url("/many.html"));

    Lines expected = {"Looking for host..." + site.url(""), "Success"};
    expected.insert(expected.end(), n, "Error:  malformed <IMG SRC=\"...\">, missing SRC");
    expected.push_back("No more images found.");
    expected.insert(expected.end(), n, "Error:  malformed HREF=\"...\", missing =");
    EXPECT_EQ(logLines(), expected);
}

// 404 replies: the text depends on how the body ended.
TEST_F(CrawlTest, FailureTexts) {
    Reply announced = Reply::notFound();
    Reply untilClose = Reply::notFound();
    untilClose.length = Reply::Length::UntilClose;
    site.set("/a.html", announced);
    site.set("/b.html", untilClose);
    site.page("/p.html", "<A HREF=\"a.html\"><A HREF=\"b.html\">");
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(logHas("File not found:  " + site.url("/a.html")));
    EXPECT_TRUE(logHas("Object not found:  " + site.url("/b.html")));
}
