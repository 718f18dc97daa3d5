// The picture download: its options, the local name rule and the size test.
#include "crawl_fixture.h"

#include "modal.h"
#include "password_dlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fstream>

using Lines = std::vector<std::string>;

namespace {
void touch(const std::string& path) {
    std::ofstream(path) << "old";
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A picture of `size` bytes; with `announce` false it is sent without a Content-Length.
Reply sized(std::size_t size, bool announce = true) {
    std::string bytes = gifBytes();
    bytes.resize(std::max(size, bytes.size()), '\0');
    Reply reply = Reply::picture(bytes, "image/gif");
    if (!announce)
        reply.length = Reply::Length::Chunked;
    return reply;
}
} // namespace

TEST_F(CrawlTest, SameFileNameGetsTheNextFreeSuffix) {
    site.page("/p.html", "<IMG SRC=\"a/x.gif\"><IMG SRC=\"b/x.gif\"><IMG SRC=\"c/x.gif\">"
                         "<IMG SRC=\"d/pic.jpg\">");
    for (const char* p : {"/a/x.gif", "/b/x.gif", "/c/x.gif", "/d/pic.jpg"})
        site.picture(p);
    touch(incoming() + "/x-2.gif");
    touch(incoming() + "/pic.jpg");
    runFrom(site.url("/p.html"));
    EXPECT_EQ(incomingFiles(),
              (Lines{"pic-1.jpg", "pic.jpg", "x-1.gif", "x-2.gif", "x-3.gif", "x.gif"}));
    EXPECT_EQ(galleryEntries(), (Lines{"x.gif", "x-1.gif", "x-3.gif", "pic-1.jpg"}));
    EXPECT_EQ(contents(incoming() + "/x-2.gif"), "old"); // never overwritten
}

TEST_F(CrawlTest, SameNameOptionSkipsPicturesAlreadyThere) {
    site.page("/p.html", "<IMG SRC=\"a/x.gif\"><IMG SRC=\"b/x.gif\"><IMG SRC=\"y.gif\">");
    for (const char* p : {"/a/x.gif", "/b/x.gif", "/y.gif"})
        site.picture(p);
    touch(incoming() + "/y.gif");
    form->chkSameName->setChecked(true);
    runFrom(site.url("/p.html"));
    EXPECT_EQ(incomingFiles(), (Lines{"x.gif", "y.gif"}));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/a/x.gif"}));
    int skipped = 0;
    for (const std::string& l : logLines())
        skipped += l == "...image already exists in directory.";
    EXPECT_EQ(skipped, 2);
}

TEST_F(CrawlTest, TwiceFetchedOption) {
    site.page("/p.html", "<IMG SRC=\"x.gif\"><IMG SRC=\"x.gif\">");
    site.picture("/x.gif");
    runFrom(site.url("/p.html"));
    EXPECT_EQ(incomingFiles(), (Lines{"x-1.gif", "x.gif"}));

    // Checked, an address is fetched once for the whole session, across runs.
    form->getTwice->setChecked(true);
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.count("/x.gif"), 2);
    EXPECT_EQ(incomingFiles(), (Lines{"x-1.gif", "x.gif"}));
    EXPECT_EQ(form->crawl().fetchedImages.Count(), 2u);
}

TEST_F(CrawlTest, AllNinetyNineSuffixesTaken) {
    site.page("/p.html", "<IMG SRC=\"x.gif\"><IMG SRC=\"y.gif\">");
    site.picture("/x.gif");
    site.picture("/y.gif");
    touch(incoming() + "/x.gif");
    for (int n = 1; n <= 99; ++n)
        touch(incoming() + "/x-" + std::to_string(n) + ".gif");
    runFrom(site.url("/p.html"));
    ASSERT_EQ(boxes->texts().size(), 1u);
    EXPECT_EQ(boxes->texts()[0].toStdString(),
              "Retrieve failed:  file exists with suffixes 1-99!  Empty your incoming directory!");
    EXPECT_EQ(boxes->shown()[0].kind, mtError);
    // Nothing requested or recorded for it; the walk goes on.
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/y.gif"}));
    EXPECT_FALSE(form->crawl().fetchedImages.Contains(site.url("/x.gif")));
}

// Whatever the address holds, the file is made inside the incoming directory.
TEST_F(CrawlTest, LocalNameNeverLeavesTheIncomingDirectory) {
    site.page("/p.html", "<IMG SRC=\"..%2F..%2Fescape.gif\"><IMG SRC=\"a\\b.gif\">"
                         "<IMG SRC=\"q/../../../up.gif\">");
    // The first two are not on the site: their 404 replies land in files all the same.
    site.picture("/up.gif");
    runFrom(site.url("/p.html"));
    EXPECT_EQ(incomingFiles(), (Lines{"..%2F..%2Fescape.gif", "a\\b.gif", "up.gif"}));
    const auto parent = std::filesystem::path(incoming()).parent_path();
    EXPECT_FALSE(std::filesystem::exists(parent / "escape.gif"));
}

struct SizeCase {
    const char* name;
    const char* minSize;
    std::size_t bytes;
    bool announce;
    bool kept;
};

TEST_F(CrawlTest, MinimumSizeTest) {
    const SizeCase cases[] = {
        {"exact", "2", 2048, true, true},      {"short", "2", 2047, true, false},
        {"above", "1", 5000, true, true},      {"unannounced", "1", 5000, false, false},
        {"zerolimit", "0", 5000, false, true},
    };
    form->chkMinSize->setChecked(true);
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/") + c.name + ".gif";
        site.set(path, sized(c.bytes, c.announce));
        site.page("/p.html", "<IMG SRC=\"" + path.substr(1) + "\">");
        form->minSize->setText(c.minSize);
        form->textLog->clear();
        runFrom(site.url("/p.html"));

        const std::string url = site.url(path);
        const std::size_t announced = c.announce ? c.bytes : 0;
        EXPECT_TRUE(logHas("Number of bytes in '" + url + "' is " + std::to_string(announced)))
            << logLines().back();
        const bool exists = std::filesystem::exists(incoming() + path);
        EXPECT_EQ(exists, c.kept);
        EXPECT_EQ(logHas("Skipping... too small..."), !c.kept);
        EXPECT_EQ(form->crawl().fetchedImages.Contains(url), c.kept);
        // The header request itself never says "Success": one for the page, one per body.
        int successes = 0;
        for (const std::string& l : logLines())
            successes += l == "Success";
        EXPECT_EQ(successes, c.kept ? 2 : 1);
    }
    // A header request for every case, a body request only for those kept.
    EXPECT_EQ(site.count("/exact.gif"), 2);
    EXPECT_EQ(site.count("/short.gif"), 1);
    EXPECT_FALSE(form->crawl().headerOnly);
}

TEST_F(CrawlTest, MinimumSizeBoxEmptyOrNotANumber) {
    site.page("/p.html", "<IMG SRC=\"x.gif\">");
    site.picture("/x.gif");
    form->chkMinSize->setChecked(true);
    form->minSize->clear();
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/x.gif"})); // no header request

    form->minSize->setText("big");
    runFrom(site.url("/p.html"));
    // The header request is made; the conversion error then ends the run.
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/x.gif", "/p.html", "HEAD /x.gif"}));
    ASSERT_EQ(boxes->texts().size(), 1u);
    EXPECT_EQ(boxes->texts()[0].toStdString(), "'big' is not a valid integer value.");
    EXPECT_FALSE(form->crawl().headerOnly);
}

// The size test reads its options again once the header has come: switched off meanwhile, the
// picture is downloaded whatever its size.
TEST_F(CrawlTest, SizeTestSwitchedOffDuringTheHeaderRequest) {
    struct Case {
        const char* name;
        std::function<void(TfrmWebsite&)> change;
    };
    const Case cases[] = {
        {"box unchecked", [](TfrmWebsite& f) { f.chkMinSize->setChecked(false); }},
        {"size emptied", [](TfrmWebsite& f) { f.minSize->clear(); }},
    };
    site.page("/p.html", "<IMG SRC=\"small.gif\">");
    site.set("/small.gif", sized(100));
    const auto success = form->crawl().NMHTTP1.OnSuccess;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->chkMinSize->setChecked(true);
        form->minSize->setText("1");
        form->textLog->clear();
        std::filesystem::remove(incoming() + "/small.gif");
        // The header request's success comes while the download waits for it.
        form->crawl().NMHTTP1.OnSuccess = [this, &c, previous = success](TCmdType k) {
            if (form->crawl().headerOnly)
                c.change(*form);
            previous(k);
        };
        runFrom(site.url("/p.html"));
        EXPECT_TRUE(logHas("Number of bytes in '" + site.url("/small.gif") + "' is 100"));
        EXPECT_FALSE(logHas("Skipping... too small..."));
        EXPECT_TRUE(std::filesystem::exists(incoming() + "/small.gif"));
    }
}

TEST_F(CrawlTest, RedirectedHeaderRequest) {
    site.page("/p.html", "<IMG SRC=\"old.gif\">");
    site.set("/old.gif", Reply::redirect("/new.gif"));
    site.set("/new.gif", sized(3000));
    form->chkMinSize->setChecked(true);
    form->minSize->setText("1");
    runFrom(site.url("/p.html"));
    const std::string moved = site.url("/new.gif");
    EXPECT_TRUE(logHas("Url Holder = " + moved));
    EXPECT_TRUE(logHas("Received header of image as " + moved));
    EXPECT_TRUE(logHas("Number of bytes in '" + moved + "' is 3000"));
    // The body is then asked for at the new address.
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "HEAD /old.gif", "HEAD /new.gif", "/new.gif"}));
    EXPECT_EQ(incomingFiles(), (Lines{"old.gif"}));
}

// A header request answered 401 restarts the run from inside the size test. The restarted run's
// own requests are no header requests: its page says "Success". When it is over, the
// interrupted test goes on with what the restarted run left (the announced length), but with
// its own picture: it removes only the file it made, or downloads and lists it under its name.
TEST_F(CrawlTest, LoginRestartFromInsideTheSizeTest) {
    struct Case {
        const char* host; // each case on a host of its own, so each asks for the login
        bool keptAnnounced;
        Lines outerTail; // what the interrupted size test logs once the restarted run is over
        Lines gallery;
        Lines files;
    };
    const Case cases[] = {
        {"127.0.0.1",
         false,
         {"Number of bytes in '@/locked.gif' is 0", "Skipping... too small..."},
         {"locked-1.gif", "kept.gif"},
         {"kept.gif", "locked-1.gif"}},
        {"localhost",
         true,
         {"Number of bytes in '@/locked.gif' is 3000", "Success"},
         {"locked-1.gif", "kept.gif", "locked.gif"},
         {"kept.gif", "locked-1.gif", "locked.gif"}},
    };
    site.page("/p.html", "<IMG SRC=\"locked.gif\"><IMG SRC=\"kept.gif\">");
    site.set("/locked.gif", Route([](const RecordedRequest& req) {
                 return req.hasHeader("Authorization") ? sized(3000) : Reply::needsLogin();
             }));
    bool keptAnnounced = false;
    // Announced to the header request; to the body request only when the case says so.
    site.set("/kept.gif", Route([&keptAnnounced](const RecordedRequest& req) {
                 return sized(3000, keptAnnounced || req.method == "HEAD");
             }));
    form->chkMinSize->setChecked(true);
    form->minSize->setText("1");
    form->getTwice->setChecked(true);
    const auto previous = setModalResponder([](QWidget& w) {
        auto* dialog = qobject_cast<TAuthenticate*>(&w);
        ASSERT_NE(dialog, nullptr);
        dialog->edtLogin->setText("user");
        dialog->edtPassword->setText("secret");
        dialog->Button1->click();
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        keptAnnounced = c.keptAnnounced;
        form->textLog->clear();
        form->imageList->clear();
        for (const std::string& f : incomingFiles())
            std::filesystem::remove(incoming() + "/" + f);
        runFrom(site.url("/p.html", c.host));

        const std::string root = site.url("", c.host);
        const auto at = [&root](const std::string& line) {
            const std::size_t mark = line.find('@');
            return mark == std::string::npos ? line
                                             : line.substr(0, mark) + root + line.substr(mark + 1);
        };
        Lines expected = {"Looking for host..." + root,
                          "Success",
                          "Fetching image " + root + "/locked.gif",
                          "Number of bytes in '" + root + "/locked.gif' is 3000",
                          "Success",
                          "Fetching image " + root + "/kept.gif",
                          "Number of bytes in '" + root + "/kept.gif' is 3000",
                          "Success",
                          "No more images found."};
        for (const std::string& line : c.outerTail)
            expected.push_back(at(line));
        expected.push_back("Fetching image " + root + "/kept.gif");
        expected.push_back("No more images found.");
        const Lines lines = logLines();
        const auto restart =
            std::find(lines.begin() + 1, lines.end(), "Looking for host..." + root);
        ASSERT_NE(restart, lines.end());
        EXPECT_EQ(Lines(restart, lines.end()), expected);
        EXPECT_EQ(galleryEntries(), c.gallery);
        EXPECT_EQ(incomingFiles(), c.files);
    }
    setModalResponder(previous);
}
