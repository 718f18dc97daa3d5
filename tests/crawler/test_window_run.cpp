// The window around the crawl engine, end to end: a run through the Go button and what the
// window shows of it (log tab, status line, gallery, history, the buttons), the progress bar and
// label, the login dialog's answers, and the message boxes the engine's questions and errors
// become. What the engine decides is tested on the engine itself (the other crawl tests).
#include "crawl_fixture.h"

#include "modal.h"
#include "password_dlg.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QTest>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

using Lines = std::vector<std::string>;

namespace {
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// "<host> login" or "<host> none" for each request, in order.
Lines loginsSent(const LocalSite& site) {
    Lines logins;
    for (const RecordedRequest& r : site.requests())
        logins.push_back(r.header("Host").substr(0, r.header("Host").find(':')) + " " +
                         (r.hasHeader("Authorization") ? "login" : "none"));
    return logins;
}

const char* const userSecret = "Basic dXNlcjpzZWNyZXQ="; // user:secret
} // namespace

// Typed without a scheme, Go: the walk's lines on the Log tab, its pictures in the gallery with
// the first one selected, its last status on the status line, the address in the history. While
// it runs Go is disabled (and refused) and Stop is live.
TEST_F(CrawlTest, GoRunsTheWalkAndTheWindowShowsIt) {
    site.page("/index.html", "<IMG SRC=\"a.gif\"><IMG SRC=\"b.gif\"><A HREF=\"slow.html\">");
    Reply slow = Reply::page("<IMG SRC=\"c.gif\">" + std::string(3000, ' '));
    slow.slow(100, 10);
    site.set("/slow.html", slow);
    for (const char* p : {"/a.gif", "/b.gif", "/c.gif"})
        site.picture(p);
    bool goEnabledDuring = true;
    bool stopEnabledDuring = false;
    whenDuringRun([&] { return startsWith(status(), "Receiving " + site.url("/slow.html")); },
                  [&] {
                      goEnabledDuring = form->btnGo->isEnabled();
                      stopEnabledDuring = form->btnStop->isEnabled();
                      form->urlSelector->setEditText("127.0.0.1:1/other.html");
                      form->btnGo->click();
                  });
    const std::string typed = site.address("/index.html");
    runFrom(typed);

    const std::string root = site.url("");
    EXPECT_EQ(
        logLines(),
        (Lines{"Looking for host..." + root, "Success", "Fetching image " + root + "/a.gif",
               "Success", "Fetching image " + root + "/b.gif", "Success", "No more images found.",
               "Fetching link " + root + "/slow.html", "Looking for host..." + root, "Success",
               "Fetching image " + root + "/c.gif", "Success", "No more images found.",
               "Run summary: 2 pages walked, 3 pictures saved, 0 pictures skipped, 0 failed, T s."}));
    EXPECT_EQ(galleryEntries(), (Lines{"a.gif", "b.gif", "c.gif"}));
    EXPECT_EQ(form->imageList->currentRow(), 0);
    EXPECT_EQ(status(), "Done.");
    EXPECT_TRUE(boxes->shown().empty());
    EXPECT_FALSE(goEnabledDuring);
    EXPECT_TRUE(stopEnabledDuring);
    // Each once; with the window's lanes the server may see them in another order than the log.
    Lines requested = site.requested();
    std::sort(requested.begin(), requested.end());
    EXPECT_EQ(requested, (Lines{"/a.gif", "/b.gif", "/c.gif", "/index.html", "/slow.html"}));
    ASSERT_EQ(form->urlSelector->count(), 1);
    EXPECT_EQ(form->urlSelector->itemText(0).toStdString(), typed);
    EXPECT_TRUE(form->btnGo->isEnabled());
}

// Stop everywhere: File > Stop is live only while a run is in progress, and Esc stops it, from
// a text box too; in full screen the first Esc leaves full screen and the run goes on.
TEST_F(CrawlTest, EscapeAndTheFileMenuStopARun) {
    site.page("/p.html", "<IMG SRC=\"slow.gif\"><IMG SRC=\"next.gif\">");
    Reply slow = Reply::picture(std::string(200000, 's'), "image/gif");
    slow.slow(100, 20); // far longer than the test: it is stopped
    site.set("/slow.gif", slow);
    site.picture("/next.gif");
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->connectionsBox->setValue(1);
    form->FullScreen1->trigger();
    ASSERT_TRUE(form->PageControl1->isHidden());
    bool stopLiveDuring = false;
    bool fullScreenAfterFirstEsc = true;
    bool statusAfterFirstEsc = false;
    whenDuringRun([&] { return startsWith(status(), "Receiving "); },
                  [&] {
                      stopLiveDuring = form->Stop1->isEnabled();
                      QTest::keyClick(form->imageList, Qt::Key_Escape);
                      fullScreenAfterFirstEsc = form->FullScreen1->isChecked();
                      statusAfterFirstEsc = startsWith(status(), "Receiving ");
                      form->urlSelector->lineEdit()->setFocus();
                      QTest::keyClick(form->urlSelector->lineEdit(), Qt::Key_Escape);
                  });
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(stopLiveDuring);
    EXPECT_FALSE(fullScreenAfterFirstEsc);
    EXPECT_TRUE(statusAfterFirstEsc) << "the first Esc did not stop the run";
    const Lines log = logLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Aborted by user."), log.end());
    EXPECT_EQ(site.count("/next.gif"), 0) << "the walk ended at the Stop";
    EXPECT_FALSE(form->Stop1->isEnabled()) << "no run in progress any more";

    // The menu item does the same.
    site.clearRequests();
    whenDuringRun([&] { return startsWith(status(), "Receiving "); },
                  [&] { form->Stop1->trigger(); });
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.count("/next.gif"), 0);
    EXPECT_EQ(status(), "Aborted by user.");
}

// A run stopped in the middle of a picture, then File > "Resume Last Run": the boxes come back
// as the run had them, the walk goes on at the picture it was fetching (the pages and the
// picture it had finished are not asked for again), and then there is nothing to resume.
TEST_F(CrawlTest, FileMenuResumesAStoppedRun) {
    site.page("/p.html", "<IMG SRC=\"one.gif\"><A HREF=\"q.html\">q</A>");
    site.page("/q.html", "<IMG SRC=\"two.gif\"><IMG SRC=\"three.gif\">");
    site.picture("/one.gif");
    site.picture("/three.gif");
    Reply slow = Reply::picture(gifBytes() + std::string(20000, 's'), "image/gif");
    slow.slow(100, 5);
    site.set("/two.gif", slow);
    form->connectionsBox->setValue(1);
    form->recurseDepth->setText("2");
    whenDuringRun([&] { return startsWith(status(), "Receiving " + incoming() + "/two.gif"); },
                  [&] { form->Stop1->trigger(); });
    runFrom(site.url("/p.html"));
    ASSERT_TRUE(logHas("Aborted by user."));
    ASSERT_EQ(incomingFiles(), Lines{"one.gif"});

    form->recurseDepth->setText("0");
    form->urlSelector->setEditText(QStringLiteral("elsewhere.invalid"));
    emit form->File1->aboutToShow();
    ASSERT_TRUE(form->Resume1->isEnabled());
    site.clearRequests();
    form->Resume1->trigger();
    EXPECT_EQ(form->recurseDepth->text(), "2");
    EXPECT_EQ(form->urlSelector->currentText().toStdString(), site.url("/p.html"));
    EXPECT_EQ(incomingFiles(), (Lines{"one.gif", "three.gif", "two.gif"}));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/q.html", "/two.gif", "/three.gif"}))
        << "the open pages once each, then on from the picture cut short";
    emit form->File1->aboutToShow();
    EXPECT_FALSE(form->Resume1->isEnabled());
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

// The bar and the label beside it while a picture arrives, and both cleared once it is in.
TEST_F(CrawlTest, ProgressBarAndLabelWhileABodyArrives) {
    site.page("/p.html", "<IMG SRC=\"known.gif\">");
    Reply known = Reply::picture(std::string(8000, 'x'), "image/gif");
    known.slow(1000, 15);
    site.set("/known.gif", known);
    std::set<std::string> labels;
    int maximumAt12 = -1;
    // What the window shows right after each block has been handled.
    form->crawl().NMHTTP1.OnPacketRecvd = [&, previous = form->crawl().NMHTTP1.OnPacketRecvd] {
        previous();
        labels.insert(form->progressLabel->text().toStdString());
        if (form->progressLabel->text() == "12% of 8000")
            maximumAt12 = form->ProgressBar1->maximum();
    };
    runFrom(site.url("/p.html"));

    EXPECT_TRUE(labels.count("12% of 8000"));
    EXPECT_EQ(maximumAt12, 8000);
    EXPECT_EQ(form->progressLabel->text().toStdString(), "");
    EXPECT_EQ(form->ProgressBar1->value(), 0);
}

// The login dialog, shown over the status that asks for it: OK gives its login and password,
// Cancel refuses, closing it otherwise leaves the earlier answer standing (so the run starts
// again, without a login for this host, and asks again).
TEST_F(CrawlTest, LoginDialogAnswers) {
    site.set("/secret.html", Route([](const RecordedRequest& req) {
                 return req.header("Authorization") == userSecret ? Reply::page("welcome")
                                                                  : Reply::needsLogin();
             }));
    enum class Press { ok, cancel, close };
    std::vector<Press> presses = {Press::ok, Press::close, Press::cancel};
    std::size_t dialogs = 0;
    Lines statusAtDialog;
    Lines askers;
    const auto previous = setModalResponder([&](QWidget& w) {
        auto* dialog = qobject_cast<TAuthenticate*>(&w);
        ASSERT_NE(dialog, nullptr);
        statusAtDialog.push_back(status());
        askers.push_back(dialog->askerLabel->isVisible()
                             ? dialog->askerLabel->text().toStdString()
                             : std::string("(hidden)"));
        const Press press = dialogs < presses.size() ? presses[dialogs] : Press::cancel;
        ++dialogs;
        switch (press) {
        case Press::ok:
            dialog->edtLogin->setText("user");
            dialog->edtPassword->setText("secret");
            dialog->Button1->click();
            break;
        case Press::cancel:
            dialog->Button2->click();
            break;
        case Press::close:
            dialog->edtLogin->setText("someone");
            dialog->close();
            break;
        }
    });
    runFrom(site.url("/secret.html"));
    EXPECT_TRUE(form->crawl().loginGiven);
    runFrom(site.url("/secret.html", "localhost"));
    setModalResponder(previous);

    EXPECT_EQ(dialogs, 3u);
    EXPECT_EQ(statusAtDialog, Lines(3, "Need to provide Login and Password..."));
    // Under the dialog's own text, the host that asks and the realm its 401 names.
    const std::string port = std::to_string(site.port());
    EXPECT_EQ(askers, (Lines{"127.0.0.1:" + port + " asks for a login to \"Gleanery test\"",
                             "localhost:" + port + " asks for a login to \"Gleanery test\"",
                             "localhost:" + port + " asks for a login to \"Gleanery test\""}));
    EXPECT_EQ(loginsSent(site),
              (Lines{"127.0.0.1 none", "127.0.0.1 login", "localhost none", "localhost none"}));
    EXPECT_FALSE(form->crawl().loginGiven);
    EXPECT_TRUE(boxes->shown().empty());
}

// A wrong password, typed and sent with Enter: the site refuses it, and the dialog comes back
// saying so above the boxes, with the user name kept; Escape then cancels, and no request of
// the rest of the run carries the refused login (each picture of the page would have).
TEST_F(CrawlTest, ARefusedLoginIsToldAndCancelSendsItNoMore) {
    const auto locked = [](Reply open) {
        return Route([open](const RecordedRequest& req) {
            return req.header("Authorization") == userSecret ? open : Reply::needsLogin("photos");
        });
    };
    site.set("/index.html", Reply::page("<IMG SRC=\"a.gif\"><IMG SRC=\"b.gif\">"
                                        "<A HREF=\"more.html\">m</A>"));
    site.set("/a.gif", locked(Reply::picture(gifBytes(), "image/gif")));
    site.set("/b.gif", locked(Reply::picture(gifBytes(), "image/gif")));
    site.page("/more.html", "x");
    struct Seen {
        std::string asker, failed, user;
        bool failedShown;
    };
    std::vector<Seen> seen;
    std::size_t requestsBeforeCancel = 0;
    const auto previous = setModalResponder([&](QWidget& w) {
        auto* dialog = qobject_cast<TAuthenticate*>(&w);
        ASSERT_NE(dialog, nullptr);
        const bool failedShown = dialog->failedLabel && dialog->failedLabel->isVisible();
        seen.push_back({dialog->askerLabel->text().toStdString(),
                        failedShown ? dialog->failedLabel->text().toStdString() : "",
                        dialog->edtLogin->text().toStdString(), failedShown});
        if (seen.size() == 1) {
            QTest::keyClicks(dialog->edtLogin, "user");
            QTest::keyClicks(dialog->edtPassword, "wrong");
            QTest::keyClick(dialog->edtPassword, Qt::Key_Return);
        } else {
            requestsBeforeCancel = site.requests().size();
            QTest::keyClick(dialog->edtPassword, Qt::Key_Escape);
        }
    });
    // One connection: nothing goes ahead of the walk, so what follows the Cancel is the walk's.
    form->connectionsBox->setValue(1);
    runFrom(site.url("/index.html"));
    setModalResponder(previous);

    const std::string asker = "127.0.0.1:" + std::to_string(site.port());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].asker, asker + " asks for a login to \"photos\"");
    EXPECT_FALSE(seen[0].failedShown);
    EXPECT_EQ(seen[0].user, "");
    EXPECT_EQ(seen[1].failed, "Login failed for " + asker + ".");
    EXPECT_EQ(seen[1].user, "user") << "the user name is kept for the next try";
    EXPECT_FALSE(form->crawl().loginGiven);
    // The wrong login went with the restart's requests; after Cancel with none.
    Lines sent;
    for (const RecordedRequest& r : site.requests())
        sent.push_back(r.target + (r.hasHeader("Authorization") ? " login" : ""));
    EXPECT_NE(std::find(sent.begin(), sent.end(), "/a.gif login"), sent.end())
        << testing::PrintToString(sent);
    ASSERT_GT(requestsBeforeCancel, 0u);
    ASSERT_LT(requestsBeforeCancel, sent.size()) << "the walk went on after Cancel";
    for (std::size_t i = requestsBeforeCancel; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].find(" login"), std::string::npos) << i << ": " << sent[i];
    EXPECT_NE(std::find(sent.begin() + static_cast<long>(requestsBeforeCancel), sent.end(),
                        "/more.html"),
              sent.end())
        << testing::PrintToString(sent);
    EXPECT_TRUE(boxes->shown().empty());
}

// The engine's questions are Yes/No boxes, its errors OK boxes; an error that ends a run is the
// standard error report (a full stop added), and Go works again afterwards.
TEST_F(CrawlTest, QuestionsAndErrorsAreMessageBoxes) {
    site.page("/p.html", "<IMG SRC=\"x.gif\">");
    site.picture("/x.gif");
    const std::string in = incoming() + "/new";
    form->incomingDir->setText(QString::fromStdString(in));
    boxes->answer(mrNo);
    runFrom(site.url("/p.html"));
    ASSERT_EQ(boxes->shown().size(), 1u);
    EXPECT_EQ(boxes->texts()[0].toStdString(), "Incoming directory doesn't exist -- create?");
    EXPECT_EQ(boxes->shown()[0].kind, mtError);
    EXPECT_TRUE(boxes->shown()[0].buttons == (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_TRUE(site.requests().empty());

    boxes->clear();
    boxes->answer(mrYes);
    form->recurseDepth->setText("two");
    runFrom(site.url("/p.html"));
    ASSERT_EQ(boxes->shown().size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(in));
    EXPECT_EQ(boxes->texts()[1].toStdString(), "'two' is not a valid integer value.");
    EXPECT_EQ(boxes->shown()[1].kind, mtError);
    EXPECT_TRUE(form->btnGo->isEnabled());

    boxes->clear();
    form->recurseDepth->setText("1");
    std::ofstream(in + "/x.gif") << "old";
    for (int n = 1; n <= 99; ++n)
        std::ofstream(in + "/x-" + std::to_string(n) + ".gif") << "old";
    runFrom(site.url("/p.html"));
    ASSERT_EQ(boxes->shown().size(), 1u);
    EXPECT_EQ(boxes->texts()[0].toStdString(),
              "Retrieve failed:  file exists with suffixes 1-99!  Empty your incoming directory!");
    EXPECT_EQ(boxes->shown()[0].kind, mtError);
    EXPECT_TRUE(boxes->shown()[0].buttons == (TMsgDlgButtons{mbOK}));
}

// The run restarted after a login reports its own error in the error report; the interrupted
// walk then goes on and its picture reaches the gallery.
TEST_F(CrawlTest, RestartedRunErrorIsReportedAndTheWalkGoesOn) {
    site.set("/secret.html", Route([](const RecordedRequest& req) {
                 if (req.header("Authorization") == userSecret)
                     return Reply::page("never scanned");
                 Reply denied = Reply::needsLogin();
                 denied.body = "<IMG SRC=\"denied.gif\">";
                 return denied;
             }));
    site.picture("/denied.gif");
    const auto previous = setModalResponder([&](QWidget& w) {
        auto* dialog = qobject_cast<TAuthenticate*>(&w);
        ASSERT_NE(dialog, nullptr);
        form->recurseDepth->setText("x");
        dialog->edtLogin->setText("user");
        dialog->edtPassword->setText("secret");
        dialog->Button1->click();
    });
    runFrom(site.url("/secret.html"));
    setModalResponder(previous);
    ASSERT_EQ(boxes->texts().size(), 1u);
    EXPECT_EQ(boxes->texts()[0].toStdString(), "'x' is not a valid integer value.");
    EXPECT_EQ(galleryEntries(), (Lines{"denied.gif"}));
    EXPECT_EQ(site.requested(), (Lines{"/secret.html", "/denied.gif"}));
    EXPECT_TRUE(form->btnGo->isEnabled());
}
