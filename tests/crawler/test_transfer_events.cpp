// What the client's events show while a transfer runs: progress, Stop in each phase, Go
// during a run, and the login hand-off.
#include "crawl_fixture.h"

#include "modal.h"
#include "password_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <chrono>
#include <set>
#include <thread>

using Lines = std::vector<std::string>;

namespace {
// A body sent in `blocks` blocks of `block` bytes with a pause before each; with `announce`
// false it goes out chunked, without a Content-Length.
Reply slowBody(int blocks, std::size_t block, int pauseMs, bool announce = true,
               const char* type = "image/gif") {
    Reply reply = Reply::picture(std::string(static_cast<std::size_t>(blocks) * block, 'x'), type);
    reply.slow(block, pauseMs);
    if (!announce)
        reply.length = Reply::Length::Chunked;
    return reply;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}
} // namespace

TEST_F(CrawlTest, ProgressOfAnnouncedAndUnannouncedBodies) {
    site.page("/p.html", "<IMG SRC=\"known.gif\"><IMG SRC=\"unknown.gif\">");
    site.set("/known.gif", slowBody(8, 1000, 15));
    site.set("/unknown.gif", slowBody(8, 1000, 15, false));
    std::set<std::string> labels;
    std::set<std::string> statuses;
    int maximum = -1;
    // What the window shows right after each block has been handled.
    form->crawl().NMHTTP1.OnPacketRecvd = [&, previous = form->crawl().NMHTTP1.OnPacketRecvd] {
        previous();
        labels.insert(form->progressLabel->text().toStdString());
        statuses.insert(status());
        if (form->progressLabel->text() == "12% of 8000")
            maximum = form->ProgressBar1->maximum();
    };
    runFrom(site.url("/p.html"));

    bool partial = false;
    for (const std::string& l : labels)
        partial |= l != "0% of 8000" && l.find("% of 8000") != std::string::npos;
    EXPECT_TRUE(partial) << "no share of a known length was shown";
    EXPECT_TRUE(labels.count("0% of 0")) << "an unknown length shows 0% of 0";
    EXPECT_TRUE(labels.count("12% of 8000"));
    EXPECT_EQ(maximum, 8000);
    EXPECT_TRUE(statuses.count("Receiving " + incoming() + "/known.gif"));
    EXPECT_TRUE(statuses.count("Receiving " + site.url("/p.html") + "..."));
    // Once a body is complete the bar and the label are cleared.
    EXPECT_EQ(form->progressLabel->text().toStdString(), "");
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_EQ(incomingFiles(), (Lines{"known.gif", "unknown.gif"}));
}

TEST_F(CrawlTest, StatusSequenceOfAPageRequest) {
    site.page("/p.html", "x");
    std::vector<std::string> seen;
    whenDuringRun(
        [&] {
            if (seen.empty() || seen.back() != status())
                seen.push_back(status());
            return false;
        },
        [] {});
    form->crawl().NMHTTP1.OnStatus = [&, previous = form->crawl().NMHTTP1.OnStatus](const std::string& s) {
        previous(s);
        seen.push_back(status());
    };
    runFrom(site.url("/p.html"));
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Transaction Completed 200"), seen.end());
    EXPECT_EQ(status(), "Done.");
    EXPECT_EQ(logLines(),
              (Lines{"Looking for host..." + site.url(""), "Success", "No more images found."}));
}

// The status line after each of the client's events, for a page found by name and a picture
// from another (numeric) site: the lookup and connect texts name the page's site throughout.
TEST_F(CrawlTest, StatusTextsOfEachEventNameThePageLastRequested) {
    const std::string page = site.url("/p.html", "localhost");
    const std::string named = site.url("", "localhost");
    site.page("/p.html", "<IMG SRC=\"" + site.url("/a.gif") + "\">");
    site.picture("/a.gif");
    Lines seen;
    auto record = [&] {
        if (seen.empty() || seen.back() != status())
            seen.push_back(status());
    };
    TNMHTTP& client = form->crawl().NMHTTP1;
    for (std::function<void()>* event :
         {&client.OnHostResolved, &client.OnConnect, &client.OnPacketRecvd, &client.OnDisconnect})
        *event = [record, previous = *event] {
            previous();
            record();
        };
    client.OnSuccess = [record, previous = client.OnSuccess](TCmdType kind) {
        previous(kind);
        record();
    };
    client.OnStatus = [record, previous = client.OnStatus](const std::string& s) {
        previous(s);
        record();
    };
    runFrom(page);

    EXPECT_EQ(seen, (Lines{"Host " + named + " resolved, contacting...",
                           "Contacted " + named + ", waiting for response...",
                           "Receiving " + page + "...", "Success", "Transaction Completed 200",
                           "Done.", "Contacted " + named + ", waiting for response...",
                           "Receiving " + incoming() + "/a.gif", "Success",
                           "Transaction Completed 200", "Done."}));
}

// Stop while a picture arrives: that download is recorded as fetched, the open scans only log.
TEST_F(CrawlTest, StopDuringPictureTransferEndsTheRun) {
    site.page("/p.html", "<IMG SRC=\"slow.gif\"><IMG SRC=\"next.gif\"><A HREF=\"more.html\">"
                         "<FRAME SRC=\"frame.html\">");
    site.set("/slow.gif", slowBody(200, 500, 10));
    site.picture("/next.gif");
    site.page("/more.html", "x");
    const std::string slowFile = incoming() + "/slow.gif";
    whenDuringRun([&] { return status() == "Receiving " + slowFile; },
                  [&] { form->btnStop->click(); });
    runFrom(site.url("/p.html"));

    const std::string root = site.url("");
    const Lines lines = logLines();
    const int stop = logIndex("Aborted by user.");
    ASSERT_GE(stop, 0);
    const Lines tail(lines.begin() + stop, lines.end());
    EXPECT_EQ(tail, (Lines{"Aborted by user.", "Abort Error in retrieveImage()",
                           "Fetching image " + root + "/next.gif", "No more images found.",
                           "Fetching link " + root + "/more.html",
                           "Fetching frame " + root + "/frame.html"}));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/slow.gif"}));
    EXPECT_TRUE(form->crawl().fetchedImages.Contains(root + "/slow.gif"));
    EXPECT_TRUE(form->crawl().stopWalk);
    EXPECT_EQ(status(), "Aborted by user.");
    EXPECT_TRUE(form->btnGo->isEnabled());
}

TEST_F(CrawlTest, StopDuringPageTransfer) {
    site.page("/p.html", "<A HREF=\"slow.html\"><A HREF=\"after.html\">");
    site.set("/slow.html", slowBody(200, 500, 10, true, "text/html"));
    site.page("/after.html", "x");
    whenDuringRun([&] { return status() == "Receiving " + site.url("/slow.html") + "..."; },
                  [&] { form->btnStop->click(); });
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(logHas("Abort Error in go()"));
    EXPECT_TRUE(logHas("Fetching link " + site.url("/after.html")));
    EXPECT_EQ(site.count("/after.html"), 0);
}

TEST_F(CrawlTest, StopWithNothingInProgress) {
    form->btnStop->click();
    EXPECT_EQ(logLines(), (Lines{"Aborted by user."}));
    EXPECT_EQ(status(), "Aborted by user.");
}

// Go is refused while a run goes on; Stop stays live.
TEST_F(CrawlTest, GoIsRefusedDuringARun) {
    site.page("/p.html", "<A HREF=\"slow.html\">");
    site.set("/slow.html", slowBody(30, 100, 10, true, "text/html"));
    bool enabledDuring = true;
    bool stopEnabled = false;
    whenDuringRun([&] { return startsWith(status(), "Receiving " + site.url("/slow.html")); },
                  [&] {
                      enabledDuring = form->btnGo->isEnabled();
                      stopEnabled = form->btnStop->isEnabled();
                      form->urlSelector->setEditText("127.0.0.1:1/other.html");
                      form->btnGo->click();
                      form->btnGoClick(); // also when called directly
                  });
    runFrom(site.url("/p.html"));
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(stopEnabled);
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/slow.html"}));
    EXPECT_EQ(form->urlSelector->count(), 1);
    EXPECT_TRUE(form->btnGo->isEnabled());
}

// A 401 opens the login dialog; its OK restarts the run, which sends the login.
TEST_F(CrawlTest, LoginRestartsTheRun) {
    const std::string expected = "Basic dXNlcjpzZWNyZXQ="; // user:secret
    site.set("/secret.html", Route([expected](const RecordedRequest& req) {
                 if (req.header("Authorization") != expected) {
                     Reply denied = Reply::needsLogin("pictures");
                     denied.body = "<IMG SRC=\"denied.gif\">";
                     return denied;
                 }
                 return Reply::page("<IMG SRC=\"a.gif\">");
             }));
    site.picture("/a.gif");
    site.picture("/denied.gif");
    int dialogs = 0;
    const auto previous = setModalResponder([&](QWidget& w) {
        auto* dialog = qobject_cast<TAuthenticate*>(&w);
        ASSERT_NE(dialog, nullptr);
        ++dialogs;
        EXPECT_EQ(status(), "Need to provide Login and Password...");
        dialog->edtLogin->setText("user");
        dialog->edtPassword->setText("secret");
        dialog->Button1->click();
    });
    runFrom(site.url("/secret.html"));
    setModalResponder(previous);

    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(form->crawl().loginGiven);
    // The restarted run fetched the page with the login and its picture, once; the interrupted
    // walk then scanned the 401 reply it had received.
    EXPECT_EQ(site.count("/secret.html"), 2);
    EXPECT_EQ(site.count("/a.gif"), 1);
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif", "denied.gif"}));
    for (const std::string& line : logLines())
        EXPECT_EQ(line.find("secret"), line.find("secret.html")) << line; // no password logged
}

// The same login given to a second site that asks for it goes there too: one dialog per site.
TEST_F(CrawlTest, SameLoginGivenToASecondSite) {
    const std::string expected = "Basic dXNlcjpzZWNyZXQ="; // user:secret
    site.set("/secret.html", Route([expected](const RecordedRequest& req) {
                 return req.header("Authorization") == expected ? Reply::page("welcome")
                                                                : Reply::needsLogin();
             }));
    int dialogs = 0;
    const auto previous = setModalResponder([&](QWidget& w) {
        auto* dialog = qobject_cast<TAuthenticate*>(&w);
        ASSERT_NE(dialog, nullptr);
        if (++dialogs > 3) {
            dialog->Button2->click(); // asked again and again: give up
            return;
        }
        dialog->edtLogin->setText("user");
        dialog->edtPassword->setText("secret");
        dialog->Button1->click();
    });
    runFrom(site.url("/secret.html"));
    runFrom(site.url("/secret.html", "localhost"));
    setModalResponder(previous);

    EXPECT_EQ(dialogs, 2);
    Lines logins;
    for (const RecordedRequest& r : site.requests())
        logins.push_back(r.header("Host").substr(0, r.header("Host").find(':')) + " " +
                         (r.hasHeader("Authorization") ? "login" : "none"));
    EXPECT_EQ(logins,
              (Lines{"127.0.0.1 none", "127.0.0.1 login", "localhost none", "localhost login"}));
}

TEST_F(CrawlTest, LoginCancelledEndsThere) {
    site.set("/secret.html", Reply::needsLogin());
    const auto previous = setModalResponder([](QWidget& w) {
        auto* dialog = qobject_cast<TAuthenticate*>(&w);
        ASSERT_NE(dialog, nullptr);
        dialog->Button2->click();
    });
    runFrom(site.url("/secret.html"));
    setModalResponder(previous);
    EXPECT_FALSE(form->crawl().loginGiven);
    EXPECT_EQ(site.count("/secret.html"), 1);
}
