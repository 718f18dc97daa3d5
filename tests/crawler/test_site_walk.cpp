// The walk over a local site: what is fetched, in which order, under which rules, and what the
// log says about it.
#include "crawl_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

using Lines = std::vector<std::string>;

namespace {
std::string join(const Lines& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}
} // namespace

// The whole road: a typed address without a scheme, pictures embedded three ways, a link, a
// parent step, a link beyond the depth, a linked picture, a frame, and the suffix rule.
TEST_F(CrawlTest, CollectsExactlyThePicturesTheRulesSelect) {
    const std::string root = site.url("");
    site.page("/index.html", "<HTML><BODY>\n"
                             "<IMG SRC=\"pics/a.gif\">\n"
                             "<img alt=x src=\"/b.gif\">\n"
                             "<IMG SRC=\"" +
                                 root +
                                 "/c.gif\">\n"
                                 "<IMG SRC=\"d.png\"><IMG SRC=\"e.gif?size=2\">\n"
                                 "<A HREF=\"sub/page1.html\">one</A>\n"
                                 "<a href=\"MAILTO:someone@example.org\">mail</a>\n"
                                 "<FRAMESET><FRAME SRC=\"frame.html\"></FRAMESET>\n"
                                 "</BODY></HTML>");
    site.page("/sub/page1.html", "<IMG SRC=\"../e.gif\">\n"
                                 "<A HREF=\"deeper.html\">\n"
                                 "<A HREF=\"/index.html\">\n"
                                 "<A HREF=\"pics/linked.jpg\">\n");
    site.page("/frame.html", "<IMG SRC=\"pics/a.gif\">");
    for (const char* p : {"/pics/a.gif", "/b.gif", "/c.gif", "/e.gif", "/sub/pics/linked.jpg"})
        site.picture(p);

    runFrom(site.address("/index.html"));

    const Lines expected = {
        "Looking for host..." + root,
        "Success",
        "Fetching image " + root + "/pics/a.gif",
        "Success",
        "Fetching image " + root + "/b.gif",
        "Success",
        "Fetching image " + root + "/c.gif",
        "Success",
        "No more images found.",
        "Fetching link " + root + "/sub/page1.html",
        "Looking for host..." + root,
        "Success",
        "Fetching image " + root + "/e.gif",
        "Success",
        "No more images found.",
        "Fetching link " + root + "/sub/deeper.html",
        "Depth exceeded -- not fetched.",
        "Fetching link " + root + "/index.html",
        "Depth exceeded -- not fetched.",
        "Fetching link " + root + "/sub/pics/linked.jpg",
        "Success",
        "Fetching frame " + root + "/frame.html",
        "Looking for host..." + root,
        "Success",
        "Fetching image " + root + "/pics/a.gif",
        "Success",
        "No more images found.",
    };
    EXPECT_EQ(join(logLines()), join(expected));
    EXPECT_EQ(incomingFiles(),
              (Lines{"a-1.gif", "a.gif", "b.gif", "c.gif", "e.gif", "linked.jpg"}));
    EXPECT_EQ(galleryEntries(),
              (Lines{"a.gif", "b.gif", "c.gif", "e.gif", "linked.jpg", "a-1.gif"}));
    EXPECT_EQ(form->imageList->currentRow(), 0);
    EXPECT_EQ(status(), "Done.");
    EXPECT_TRUE(boxes->shown().empty());
    // The history keeps the address as typed; the walk used it with "http://".
    EXPECT_EQ(form->urlSelector->itemText(0).toStdString(), site.address("/index.html"));
    EXPECT_EQ(form->crawl().startUrl, site.url("/index.html"));
}

struct DepthCase {
    const char* depth;
    const char* start;
    Lines files;
    Lines requested;
};

TEST_F(CrawlTest, DepthLimit) {
    site.page("/p.html", "<IMG SRC=\"in.gif\"><A HREF=\"q.html\"><A HREF=\"linked.gif\">");
    site.page("/q.html", "<IMG SRC=\"deep.gif\"><A HREF=\"r.html\">");
    site.page("/r.html", "<IMG SRC=\"never.gif\">");
    for (const char* p : {"/in.gif", "/linked.gif", "/deep.gif", "/never.gif", "/start.gif"})
        site.picture(p);
    const DepthCase cases[] = {
        {"0", "/p.html", {}, {}},
        {"0", "/start.gif", {"start.gif"}, {"/start.gif"}},
        {"1", "/p.html", {"in.gif", "linked.gif"}, {"/p.html", "/in.gif", "/linked.gif"}},
        {"2",
         "/p.html",
         {"deep.gif", "in.gif", "linked.gif"},
         {"/p.html", "/in.gif", "/q.html", "/deep.gif", "/linked.gif"}},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(std::string("depth ") + c.depth + " from " + c.start);
        for (const std::string& f : incomingFiles())
            std::filesystem::remove(incoming() + "/" + f);
        const auto before = site.requested().size();
        form->recurseDepth->setText(c.depth);
        runFrom(site.url(c.start));
        const auto all = site.requested();
        EXPECT_EQ(Lines(all.begin() + static_cast<long>(before), all.end()), c.requested);
        EXPECT_EQ(incomingFiles(), c.files);
    }
    // Depth 0 refuses the start page itself.
    EXPECT_TRUE(logHas("Depth exceeded -- not fetched."));
}

TEST_F(CrawlTest, DepthThatIsNotAWholeNumberEndsTheRun) {
    site.page("/p.html", "<A HREF=\"q.html\">");
    form->recurseDepth->setText("two");
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(site.requests().empty());
    ASSERT_EQ(boxes->texts().size(), 1u);
    EXPECT_EQ(boxes->texts()[0].toStdString(), "'two' is not a valid integer value.");
    // The run is over: Go works again.
    EXPECT_TRUE(form->btnGo->isEnabled());
}

// "Don't Walk Offsite": exact host and port, but the scheme's letter case does not count.
TEST_F(CrawlTest, OffsiteRule) {
    LocalSite other;
    const std::string port = std::to_string(site.port());
    site.page("/start.html", "<A HREF=\"http://localhost:" + port +
                                 "/viaName.html\">"
                                 "<A HREF=\"" +
                                 other.url("/otherPort.html") +
                                 "\">"
                                 "<A HREF=\"HTTP://127.0.0.1:" +
                                 port +
                                 "/capsScheme.html\">"
                                 "<A HREF=\"" +
                                 other.url("/pic.gif") +
                                 "\">"
                                 "<A HREF=\"same.html\">");
    for (const char* p : {"/viaName.html", "/capsScheme.html", "/same.html"})
        site.page(p, "x");
    other.page("/otherPort.html", "x");
    other.picture("/pic.gif");

    form->walkOffsite->setChecked(true);
    runFrom(site.url("/start.html"));
    EXPECT_EQ(site.requested(), (Lines{"/start.html", "/capsScheme.html", "/same.html"}));
    // A picture is exempt from the rule.
    EXPECT_EQ(other.requested(), (Lines{"/pic.gif"}));
    // Refused links are still named in the log, and nothing more is said about them.
    EXPECT_TRUE(logHas("Fetching link http://localhost:" + port + "/viaName.html"));

    form->walkOffsite->setChecked(false);
    runFrom(site.url("/start.html"));
    EXPECT_EQ(site.count("/viaName.html"), 1);
    EXPECT_EQ(other.count("/otherPort.html"), 1);
}

TEST_F(CrawlTest, VisitedPagesAreFetchedOncePerRun) {
    site.page("/a.html", "<A HREF=\"b.html\"><A HREF=\"c.html\"><A HREF=\"b.html\">"
                         "<A HREF=\"pic.gif\"><A HREF=\"pic.gif\"><A HREF=\"B.html\">");
    site.page("/b.html", "<A HREF=\"c.html\">");
    site.page("/c.html", "<A HREF=\"a.html\">");
    site.page("/B.html", "x");
    site.picture("/pic.gif");
    form->recurseDepth->setText("5");
    runFrom(site.url("/a.html"));
    EXPECT_EQ(site.requested(), (Lines{"/a.html", "/b.html", "/c.html", "/pic.gif", "/B.html"}));
    EXPECT_EQ(form->crawl().visitedPages.Count(), 5u);
    // The next run starts afresh.
    runFrom(site.url("/a.html"));
    EXPECT_EQ(site.count("/b.html"), 2);
}

TEST_F(CrawlTest, RedirectsAreFollowedAndLogged) {
    const std::string port = std::to_string(site.port());
    const std::string elsewhere = "http://localhost:" + port;
    site.set("/start.html", Reply::redirect("/real/index.html"));
    site.page("/real/index.html",
              "<IMG SRC=\"old.gif\"><A HREF=\"away.html\"><A HREF=\"here.html\">");
    site.set("/real/old.gif", Reply::redirect("/new.gif"));
    site.picture("/new.gif");
    site.set("/real/away.html", Reply::redirect(elsewhere + "/other/page.html", 301));
    site.page("/other/page.html", "<IMG SRC=\"there.gif\"><A HREF=\"more.html\">");
    site.picture("/other/there.gif");
    site.page("/real/here.html", "x");

    form->walkOffsite->setChecked(true);
    form->recurseDepth->setText("3");
    runFrom(site.url("/start.html"));

    const std::string root = site.url("");
    for (const std::string& line : {
             "URL redirect was requested to " + root + "/real/index.html",
             "Got link " + root + "/start.html as " + root + "/real/index.html",
             "Fetching image " + root + "/real/old.gif",
             "URL redirect was requested to " + root + "/new.gif",
             "Received body of image as " + root + "/new.gif",
             "Got link " + root + "/real/away.html as " + elsewhere + "/other/page.html",
             "Fetching image " + elsewhere + "/other/there.gif",
             "Fetching link " + elsewhere + "/other/more.html",
         })
        EXPECT_TRUE(logHas(line)) << line << "\n" << join(logLines());
    // The picture keeps the name it was asked for under; the redirected page's own links are
    // off the start address's site.
    EXPECT_EQ(incomingFiles(), (Lines{"old.gif", "there.gif"}));
    EXPECT_EQ(site.count("/other/more.html"), 0);
    EXPECT_EQ(site.count("/real/here.html"), 1);
    const auto requests = site.requests();
    const auto there = std::find_if(requests.begin(), requests.end(), [](const RecordedRequest& r) {
        return r.path == "/other/there.gif";
    });
    ASSERT_NE(there, requests.end());
    EXPECT_EQ(there->header("Host"), "localhost:" + port);
}

// A 404 page is still scanned; a 404 picture stays in the directory but is not listed.
TEST_F(CrawlTest, NotFoundRepliesAreReportedAndScanned) {
    site.page("/start.html", "<A HREF=\"missing.html\"><IMG SRC=\"gone.gif\">");
    Reply missing = Reply::page("<IMG SRC=\"found.gif\">");
    missing.status = 404;
    site.set("/missing.html", missing);
    site.set("/gone.gif", Reply::notFound());
    site.picture("/found.gif");
    runFrom(site.url("/start.html"));

    EXPECT_TRUE(logHas("File not found:  " + site.url("/missing.html"))) << join(logLines());
    // An embedded picture's failure names the page being scanned (the size test is off).
    EXPECT_TRUE(logHas("File not found:  " + site.url("/start.html"))) << join(logLines());
    EXPECT_EQ(incomingFiles(), (Lines{"found.gif", "gone.gif"}));
    EXPECT_EQ(galleryEntries(), (Lines{"found.gif"}));
    EXPECT_TRUE(form->crawl().fetchedImages.Contains(site.url("/gone.gif")));
}

TEST_F(CrawlTest, CookieIsRelayedOnlyToTheHostThatSetIt) {
    const std::string elsewhere = "http://localhost:" + std::to_string(site.port());
    site.set("/start.html", Reply::page("<IMG SRC=\"one.gif\"><IMG SRC=\"" + elsewhere +
                                        "/two.gif\"><A HREF=\"next.html\">")
                                .header("Set-Cookie", "session=abc123"));
    site.picture("/one.gif");
    site.picture("/two.gif");
    site.page("/next.html", "x");
    runFrom(site.url("/start.html"));

    EXPECT_EQ(form->crawl().savedCookie.find("session=abc123"), 0u);
    std::map<std::string, std::string> cookieOf;
    for (const RecordedRequest& r : site.requests())
        cookieOf[r.path] = r.header("Cookie");
    EXPECT_EQ(cookieOf.at("/start.html"), "");
    EXPECT_EQ(cookieOf.at("/one.gif"), "session=abc123");
    EXPECT_EQ(cookieOf.at("/next.html"), "session=abc123");
    EXPECT_EQ(cookieOf.at("/two.gif"), ""); // another host name
}

// A request that fails at the socket leaves no page behind: the scan after it has nothing.
TEST_F(CrawlTest, FailedPageRequestScansNothing) {
    site.page("/start.html", "<IMG SRC=\"a.gif\"><A HREF=\"http://127.0.0.1:99999/x.html\">");
    site.picture("/a.gif");
    runFrom(site.url("/start.html"));

    const int failure = [&] {
        const auto lines = logLines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("go() Socket Error:  ", 0) == 0)
                return static_cast<int>(i);
        return -1;
    }();
    ASSERT_GE(failure, 0) << join(logLines());
    const auto lines = logLines();
    ASSERT_GT(lines.size(), static_cast<std::size_t>(failure + 1));
    EXPECT_EQ(lines[failure + 1], "No more images found.");
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif"}));
    EXPECT_EQ(site.count("/a.gif"), 1);
}

TEST_F(CrawlTest, HistoryKeepsEightAddressesNewestFirst) {
    site.page("/p.html", "x");
    for (int i = 0; i < 10; ++i)
        runFrom(site.address("/p.html?" + std::to_string(i)));
    runFrom(site.address("/p.html?3"));
    ASSERT_EQ(form->urlSelector->count(), 8);
    const Lines expected = {"3", "9", "8", "7", "6", "5", "4", "2"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(form->urlSelector->itemText(i).toStdString(),
                  site.address("/p.html?" + expected[static_cast<std::size_t>(i)]));
    EXPECT_EQ(form->urlSelector->currentIndex(), 0);
}

TEST_F(CrawlTest, EmptyAddressStartsNothing) {
    form->urlSelector->setEditText("");
    pressGo();
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(form->urlSelector->count(), 0);
}

TEST_F(CrawlTest, MissingDirectoriesAreOfferedForCreation) {
    site.page("/p.html", "x");
    const std::string in = incoming() + "/new/deeper";
    const std::string xfer = incoming() + "/xfer2";
    form->incomingDir->setText(QString::fromStdString(in));
    form->xferDir->setText(QString::fromStdString(xfer));

    boxes->answer(mrNo);
    runFrom(site.url("/p.html"));
    ASSERT_EQ(boxes->texts().size(), 1u);
    EXPECT_EQ(boxes->texts()[0].toStdString(), "Incoming directory doesn't exist -- create?");
    EXPECT_EQ(boxes->shown()[0].kind, mtError);
    EXPECT_TRUE(site.requests().empty());

    boxes->clear();
    boxes->answer(mrYes);
    boxes->answer(mrYes);
    runFrom(site.url("/p.html"));
    ASSERT_EQ(boxes->texts().size(), 2u);
    EXPECT_EQ(boxes->texts()[1].toStdString(), "Xfer directory doesn't exist -- create?");
    EXPECT_TRUE(std::filesystem::is_directory(in));
    EXPECT_TRUE(std::filesystem::is_directory(xfer));
    EXPECT_EQ(site.count("/p.html"), 1);

    // An empty directory name cannot be created: the error report, and no run.
    boxes->clear();
    form->incomingDir->clear();
    boxes->answer(mrYes);
    runFrom(site.url("/p.html"));
    ASSERT_EQ(boxes->texts().size(), 2u);
    EXPECT_EQ(boxes->texts()[1].toStdString(), "Unable to create directory.");
    EXPECT_EQ(site.count("/p.html"), 1);
}
