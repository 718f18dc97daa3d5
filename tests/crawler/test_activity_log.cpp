// The Log tab during and after a run: every line in order when the run returns, lines shown
// while the run goes on, before a dialog asks the user anything, and no undo record kept.
#include "crawl_fixture.h"

#include "modal.h"
#include "password_dlg.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

namespace {
bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
} // namespace

// A run with many lines: all of them, in the order the walk logged them, once it returns.
TEST_F(CrawlTest, EveryLineOfARunIsLoggedInOrder) {
    const int pages = 12;
    const int pictures = 8;
    std::string index;
    for (int p = 0; p < pages; ++p) {
        std::string html;
        for (int k = 0; k < pictures; ++k) {
            const std::string name = "p" + std::to_string(p) + "_" + std::to_string(k) + ".gif";
            html += "<IMG SRC=\"" + name + "\">";
            site.picture("/" + name);
        }
        site.page("/p" + std::to_string(p) + ".html", html);
        index += "<A HREF=\"p" + std::to_string(p) + ".html\">";
    }
    site.page("/index.html", index);
    runFrom(site.url("/index.html"));

    const std::string root = site.url("");
    const std::string looking = "Looking for host..." + siteOf(root);
    Lines expected{looking, "Success", "No more images found."};
    for (int p = 0; p < pages; ++p) {
        const std::string page = root + "/p" + std::to_string(p) + ".html";
        expected.push_back("Fetching link " + page);
        expected.push_back(looking);
        expected.push_back("Success");
        for (int k = 0; k < pictures; ++k) {
            expected.push_back("Fetching image " + root + "/p" + std::to_string(p) + "_" +
                               std::to_string(k) + ".gif");
            expected.push_back("Success");
        }
        expected.push_back("No more images found.");
    }
    expected.push_back("Run summary: " + std::to_string(pages + 1) + " pages walked, " +
                       std::to_string(pages * pictures) +
                       " pictures saved, 0 pictures skipped, 0 failed, T s.");
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(galleryEntries().size(), static_cast<std::size_t>(pages * pictures));
    // A log that is only ever appended to keeps no undo record of its lines.
    EXPECT_EQ(form->textLog->document()->availableUndoSteps(), 0);
    // Lines logged after the run go in at once, after the run's own.
    form->btnStop->click();
    EXPECT_EQ(logLines().back(), "Aborted by user.");
    EXPECT_EQ(logLines().size(), expected.size() + 1);
}

// While a slow page arrives, the lines logged so far are on the Log tab as soon as it is
// shown, and keep coming while it is; a tab nobody looks at is not laid out line by line.
TEST_F(CrawlTest, LinesShowWhileTheRunGoesOn) {
    site.page("/p.html", "<IMG SRC=\"a.gif\"><A HREF=\"slow.html\">");
    site.picture("/a.gif");
    Reply slow = Reply::page(std::string(40 * 100, ' '));
    slow.slow(100, 10);
    site.set("/slow.html", slow);
    const std::string fetching = "Fetching link " + site.url("/slow.html");
    bool heldWhileHidden = false;
    bool shownOnTheTab = false;
    whenDuringRun([&] { return status().rfind("Receiving " + site.url("/slow.html"), 0) == 0; },
                  [&] {
                      QTest::qWait(50);
                      heldWhileHidden = !logHas(fetching);
                      form->PageControl1->setCurrentWidget(form->tabLog);
                      shownOnTheTab = QTest::qWaitFor([&] { return logHas(fetching); }, 2000);
                  });
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(heldWhileHidden);
    EXPECT_TRUE(shownOnTheTab);
    EXPECT_TRUE(logHas(fetching));
}

// The login dialog opens over a log that holds every line up to the request that asked.
TEST_F(CrawlTest, LogIsCompleteWhenTheLoginDialogOpens) {
    site.page("/p.html", "<IMG SRC=\"a.gif\"><A HREF=\"secret.html\">");
    site.picture("/a.gif");
    site.set("/secret.html", Reply::needsLogin());
    Lines atDialog;
    const auto previous = setModalResponder([&](QWidget& w) {
        atDialog = logLines();
        auto* dialog = qobject_cast<TAuthenticate*>(&w);
        ASSERT_NE(dialog, nullptr);
        dialog->Button2->click();
    });
    runFrom(site.url("/p.html"));
    setModalResponder(previous);
    const std::string looking = "Looking for host..." + siteOf(site.url(""));
    EXPECT_EQ(atDialog,
              (Lines{looking, "Success", "Fetching image " + site.url("/a.gif"), "Success",
                     "No more images found.", "Fetching link " + site.url("/secret.html"), looking,
                     "File not found:  " + site.url("/secret.html")}));
    EXPECT_TRUE(contains(logLines(), "No more images found."));
}
