// What the walk makes of what its links lead to: pages, stylesheets, and replies that are
// neither; links that lead nowhere; a page read as markup; Stop while a large page is read.
#include "engine_fixture.h"

#include <algorithm>
#include <string>

using Kind = HostEvent::Kind;

namespace {
Reply typed(std::string body, std::string type) {
    return Reply::picture(std::move(body), std::move(type));
}
} // namespace

// A linked PDF, disc image or text file is ended after its headers; a 404 page is still read.
TEST_F(EngineTest, OnlyPagesAreReadAsPages) {
    site.page("/p.html", "<A HREF=\"manual.pdf\"><A HREF=\"disc.iso\"><A HREF=\"untyped\">"
                         "<A HREF=\"missing.html\"><A HREF=\"notes.txt.gz\">");
    site.set("/manual.pdf", typed(std::string(1 << 20, 'p'), "application/pdf"));
    site.set("/disc.iso", typed(std::string(1 << 20, 'i'), "application/x-iso9660-image"));
    site.set("/untyped", typed("%PDF-1.4 <IMG SRC=\"u.gif\">", ""));
    site.set("/notes.txt.gz", typed("\x1f\x8b", "application/gzip"));
    site.set("/missing.html", Reply::notFound());
    runFrom(site.url("/p.html"));

    const std::string root = site.url("");
    EXPECT_TRUE(logHas("Not a page: " + root + "/manual.pdf (application/pdf)"));
    EXPECT_TRUE(logHas("Not a page: " + root + "/disc.iso (application/x-iso9660-image)"));
    EXPECT_TRUE(logHas("Not a page: " + root + "/untyped (no type)"));
    EXPECT_TRUE(logHas("Not a page: " + root + "/notes.txt.gz (application/gzip)"));
    EXPECT_FALSE(logHas("Not a page: " + root + "/missing.html (text/html)"));
    EXPECT_EQ(site.count("/u.gif"), 0) << "a body that is no page is not scanned";
    EXPECT_TRUE(logHas("Run summary: 6 pages walked (4 not pages), 0 pictures saved, "
                       "0 pictures skipped, 1 failed (1 page), T s."));
}

// A stylesheet's pictures go through the picture rules in text order, its imports with them;
// each stylesheet is fetched once a run, whatever the depth, and counted apart from pages.
TEST_F(EngineTest, StylesheetsAreReadForTheirPictures) {
    host.recurseDepth = "1";
    site.page("/p.html", "<LINK REL=\"stylesheet\" HREF=\"css/site.css\"><A HREF=\"q.html\">");
    site.page("/q.html", "<LINK REL=\"stylesheet\" HREF=\"css/site.css\">");
    site.set("/css/site.css", typed("@import \"more.css\";\n"
                                    "body { background: url(../img/bg.gif) }\n"
                                    "/* url(no.gif) */ .logo { background: url('/logo.jpg') }",
                                    "text/css; charset=utf-8"));
    site.set("/css/more.css", typed(".x { background: url(x.gif) }", "text/css"));
    for (const char* p : {"/img/bg.gif", "/logo.jpg", "/css/x.gif"})
        site.picture(p);
    runFrom(site.url("/p.html"));

    const std::string root = site.url("");
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/css/site.css", "/css/more.css", "/css/x.gif",
                                       "/img/bg.gif", "/logo.jpg"}));
    EXPECT_TRUE(logHas("Fetching stylesheet " + root + "/css/more.css"));
    EXPECT_EQ(listed(), (Lines{"x.gif", "bg.gif", "logo.jpg"}));
    EXPECT_TRUE(logHas("Depth exceeded -- not fetched.")) << "q.html is past the depth";
    EXPECT_EQ(logLines().back(), "Run summary: 1 page walked, 2 stylesheets read, 3 pictures "
                                 "saved, 0 pictures skipped, 0 failed, T s.");
}

// Without the wider sources no stylesheet is read: its reply is no page.
TEST_F(EngineTest, StylesheetsAreNotReadWithoutTheWiderSources) {
    host.widerSources = false;
    site.page("/p.html", "<LINK REL=\"stylesheet\" HREF=\"site.css\">");
    site.set("/site.css", typed("body { background: url(bg.gif) }", "text/css"));
    site.picture("/bg.gif");
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/site.css"}));
    EXPECT_TRUE(logHas("Not a page: " + site.url("/site.css") + " (text/css)"));
}

// Links of other schemes and to the page itself cost no request, read either way.
TEST_F(EngineTest, LinksThatLeadNowhereAreNotRequested) {
    for (const bool markup : {false, true}) {
        SCOPED_TRACE(markup ? "as markup" : "as text");
        host.readMarkup = markup;
        site.clearRequests();
        site.page("/en/foreword.html",
                  "<link rel=\"canonical\" href=\"file:///usr/share/doc/x.html\">"
                  "<a href=\"#\">top</a><a href=\"#member\">m</a><a href=\"\">self</a>"
                  "<a href=\"javascript:void(0)\">j</a><a href=\"ftp://h/f\">f</a>"
                  "<img src=\"data:image/gif;base64,R0lGOD.gif\"><a href=\"next.html\">n</a>");
        site.page("/en/next.html", "x");
        runFrom(site.url("/en/foreword.html"));
        EXPECT_EQ(site.requested(), (Lines{"/en/foreword.html", "/en/next.html"}));
    }
}

// Read as markup, values in any quotes are followed and nothing in scripts or comments is.
TEST_F(EngineTest, PagesReadAsMarkup) {
    host.readMarkup = true;
    site.page("/p.html", "<img src='p1.gif'> <img src=p2.gif> <a href='b.html'>"
                         "<script>var a = \"<a href='s.html'>\";</script><!-- <a href=\"c.html\"> -->");
    site.picture("/p1.gif");
    site.picture("/p2.gif");
    site.page("/b.html", "x");
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/p1.gif", "/p2.gif", "/b.html"}));
}

// A picture whose redirect names no place fails, counted, with its own line.
TEST_F(EngineTest, ARedirectWithoutALocationIsAFailure) {
    site.page("/p.html", "<IMG SRC=\"moved.gif\">");
    Reply moved = Reply::page("moved");
    moved.status = 302;
    site.set("/moved.gif", moved);
    runFrom(site.url("/p.html"));
    const Lines lines = logLines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.find("Redirect (302) without a Location") !=
                                      std::string::npos;
                           }),
              lines.end());
    EXPECT_TRUE(logHas("Run summary: 1 page walked, 0 pictures saved, 0 pictures skipped, "
                       "1 failed (1 picture), T s."));
}

// Stop while a large page is being read ends the run at once: the scan lets the Stop through,
// and the walk unwinds without acting on or logging what is left.
TEST_F(EngineTest, StopWhileAPageIsReadEndsTheRunAtOnce) {
    for (const bool markup : {false, true}) {
        SCOPED_TRACE(markup ? "as markup" : "as text");
        host.readMarkup = markup;
        std::string page;
        for (int i = 0; i < 400000; ++i)
            page += "<a href=\"mailto:x\"><a href=\"p.html\">";
        site.page("/p.html", page + "<a href=\"last.html\">");
        site.page("/last.html", "x");
        site.clearRequests();
        host.clear();
        onFirst(Kind::Log, "No more images found.",
                [this] { later([this] { crawl.btnStopClick(); }, 5); });
        runFrom(site.url("/p.html"));

        const Lines lines = logLines();
        const auto stop = std::find(lines.begin(), lines.end(), "Aborted by user.");
        ASSERT_NE(stop, lines.end());
        EXPECT_EQ(Lines(stop, lines.end()),
                  (Lines{"Aborted by user.", "Run summary: 1 page walked, 0 pictures saved, "
                                             "0 pictures skipped, 0 failed, stopped by the "
                                             "user, T s."}));
        EXPECT_EQ(site.count("/last.html"), 0);
        EXPECT_FALSE(crawl.running());
    }
}
