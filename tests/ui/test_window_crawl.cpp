// The window around a real crawl of a site served on 127.0.0.1: the gallery fills and shows
// its first picture, "m" moves while the next is shown, and closing the window in the middle
// of a transfer ends the run before the window goes.
#include "window_helpers.h"

#include "message_recorder.h"
#include "modal.h"
#include "picture_view.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QProgressDialog>
#include <QCheckBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "scripted_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A page of two pictures, and a page that trickles out far longer than any test waits.
class WindowCrawl : public GalleryWindowTest {
protected:
    void SetUp() override {
        GalleryWindowTest::SetUp();
        site.set("/", Reply::page("<html><IMG SRC=\"red.jpg\"><IMG SRC=\"blue.jpg\"></html>"));
        site.set("/red.jpg", Reply::picture(jpegBytes(6, 4, 220, 20, 20)));
        site.set("/blue.jpg", Reply::picture(jpegBytes(5, 3, 20, 20, 220)));
        site.set("/slow.html", Reply::page(std::string(1 << 20, 'x')).slow(11, 20));
    }
    ScriptedServer site;
};

TEST_F(WindowCrawl, TheFirstPictureCollectedIsShownAndMMovesWhileTheNextIsShown) {
    TfrmWebsite& w = *window;
    w.urlSelector->setEditText(QString::fromStdString(site.url()));
    w.btnGo->click();
    ASSERT_EQ(w.imageList->count(), 2) << w.textLog->toPlainText().toStdString();
    EXPECT_EQ(w.imageList->item(0)->text(), "red.jpg");
    EXPECT_EQ(w.imageList->currentRow(), 0);
    EXPECT_EQ(picture().pictureSize(), QSize(6, 4)) << "shown as it arrived";
    EXPECT_TRUE(seen().shown().empty());

    w.imageList->setFocus();
    QTest::keyClick(w.imageList, 'm');
    EXPECT_TRUE(fileExists(xfer + "/red.jpg"));
    EXPECT_FALSE(fileExists(incoming + "/red.jpg"));
    EXPECT_EQ(picture().pictureSize(), QSize(5, 3)) << "the next picture is on view";
    QTest::keyClick(w.imageList, 'd');
    EXPECT_FALSE(fileExists(incoming + "/blue.jpg"));
    EXPECT_EQ(w.imageList->count(), 0);
}

// The gallery's trash is remembered: with "Skip duplicates by content" the same bytes never
// come back under another address or name; without it they do, and the status line says the
// picture was seen before.
TEST_F(WindowCrawl, APictureTrashedInTheWindowNeverComesBackUnderAnotherAddress) {
    TfrmWebsite& w = *window;
    site.set("/again.html", Reply::page("<IMG SRC=\"elsewhere/crimson.jpg\">"));
    site.set("/elsewhere/crimson.jpg", Reply::picture(jpegBytes(6, 4, 220, 20, 20)));
    w.chkSkipDuplicates->setChecked(true);
    w.urlSelector->setEditText(QString::fromStdString(site.url()));
    w.btnGo->click();
    ASSERT_EQ(w.imageList->count(), 2) << w.textLog->toPlainText().toStdString();
    w.imageList->setFocus();
    QTest::keyClick(w.imageList, 'd'); // red.jpg, to the trash
    ASSERT_FALSE(fileExists(incoming + "/red.jpg"));

    for (int run = 0; run < 2; ++run) {
        w.urlSelector->setEditText(QString::fromStdString(site.url("/again.html")));
        w.btnGo->click();
        EXPECT_FALSE(fileExists(incoming + "/crimson.jpg")) << "run " << run;
        EXPECT_EQ(w.imageList->count(), 1);
        EXPECT_TRUE(w.textLog->toPlainText().contains(QString::fromStdString(
            "Duplicate of red.jpg: " + site.url("/elsewhere/crimson.jpg"))))
            << w.textLog->toPlainText().toStdString();
    }

    w.chkSkipDuplicates->setChecked(false);
    w.getTwice->setChecked(false); // the address was fetched in this session
    w.btnGo->click();
    ASSERT_TRUE(fileExists(incoming + "/crimson.jpg"));
    w.imageList->setCurrentRow(1);
    w.imageListClick();
    settlePicture(); // the picture is decoded off the window's thread
    EXPECT_EQ(w.StatusBar1->currentMessage().toStdString(),
              "seen before as red.jpg (trashed, from " + site.url("/red.jpg") + ")");
    // A picture seen only under its own name says nothing of the kind.
    w.StatusBar1->clearMessage();
    w.imageList->setCurrentRow(0);
    w.imageListClick();
    settlePicture();
    EXPECT_EQ(w.StatusBar1->currentMessage().toStdString(), "");
}

// File > "Add Folder to Archive...": the folder's pictures recorded, the log summing it up,
// and the progress box's Stop ending it after the picture in hand.
TEST_F(WindowCrawl, AFolderAddedToTheArchiveIsSummedUpAndStopEndsIt) {
    TfrmWebsite& w = *window;
    const std::string old = makeDir("old");
    writeJpeg(old + "/a.jpg", 4, 4, 1, 2, 3);
    writeGif(old + "/b.gif", 9, 9, 9);
    writeText(old + "/c.txt", "no picture");
    w.addFolderToArchive(old);
    EXPECT_TRUE(w.textLog->toPlainText().endsWith(QString::fromStdString(
        "Added 2 of 2 pictures to the archive from " + old + " (0 known already, 0 unreadable).")))
        << w.textLog->toPlainText().toStdString();
    ASSERT_TRUE(w.archive()->findFile(old, "a.jpg"));
    EXPECT_EQ(w.archive()->findFile(old, "a.jpg")->pixels, (PictureSize{4, 4}));

    const std::string many = makeDir("many");
    for (int i = 0; i < 400; ++i)
        writeGif(many + "/" + std::to_string(i) + ".gif", static_cast<std::uint8_t>(i), 1, 2);
    QTimer::singleShot(0, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QProgressDialog*>(top))
                box->cancel();
    });
    w.addFolderToArchive(many);
    const std::string log = w.textLog->toPlainText().toStdString();
    EXPECT_NE(log.rfind("Stopped: added "), std::string::npos) << log;
    EXPECT_LT(w.archive()->pictureCount(), 2 + 400);
}

TEST_F(WindowCrawl, ClosingDuringATransferEndsTheRunThenFreesTheWindow) {
    TfrmWebsite& w = *window;
    w.urlSelector->setEditText(QString::fromStdString(site.url("/slow.html")));
    w.recurseDepth->setText("3");
    bool closedInsideTheRun = false;
    QTimer::singleShot(300, &w, [&] {
        closedInsideTheRun = true;
        w.close();
    });
    w.btnGo->click(); // returns once the aborted request has unwound the walk
    EXPECT_TRUE(closedInsideTheRun);
    EXPECT_TRUE(w.crawl().stopWalk);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "freed once the run was over";

    TfrmWebsite& again = openWindow();
    EXPECT_EQ(again.recurseDepth->text(), "3") << "the settings were saved at the close";
}

// The program's own event loop ends when the window is closed during a crawl: the window hides
// at once and closes for good when the walk has unwound, and that close ends the program.
TEST_F(WindowCrawl, ClosingDuringACrawlEndsTheProgramsEventLoop) {
    TfrmWebsite& w = *window;
    w.urlSelector->setEditText(QString::fromStdString(site.url("/slow.html")));
    QTimer::singleShot(0, &w, [&w] { w.btnGo->click(); });
    QTimer::singleShot(300, &w, [&w] { w.close(); });
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&hung] {
        hung = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(10000);
    const int code = QApplication::exec();
    EXPECT_FALSE(hung) << "the event loop went on with no window";
    EXPECT_EQ(code, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

// A modal box open during a run does not stall the transfer: the picture keeps arriving while
// the box waits for its answer.
TEST_F(WindowCrawl, TransfersGoOnWhileABoxIsOpen) {
    TfrmWebsite& w = *window;
    site.set("/p.html", Reply::page("<IMG SRC=\"slow.gif\">"));
    site.set("/slow.gif", Reply::picture(std::string(25 * 1000, 'g'), "image/gif").slow(1000, 100));
    w.urlSelector->setEditText(QString::fromStdString(site.url("/p.html")));
    // The body goes to the download's temporary file until it is complete.
    auto& client = w.crawl().NMHTTP1;
    const auto file = [&client] { return client.Body; };
    std::uintmax_t before = 0;
    std::uintmax_t after = 0;
    const auto previous = setModalResponder([&](QWidget& box) {
        std::error_code ec;
        before = std::filesystem::file_size(file(), ec);
        QEventLoop look; // the user reads the box for a second and a half
        QTimer::singleShot(1500, &look, &QEventLoop::quit);
        look.exec();
        after = std::filesystem::file_size(file(), ec);
        box.close();
    });
    bool opened = false;
    // Opened from inside one of the client's events, as the window's own boxes are.
    client.OnPacketRecvd = [&, forward = client.OnPacketRecvd] {
        forward();
        std::error_code ec;
        if (opened || std::filesystem::file_size(file(), ec) < 2000 || ec)
            return;
        opened = true;
        QDialog box(&w);
        execModal(box);
    };
    w.btnGo->click();
    setModalResponder(previous);
    ASSERT_TRUE(opened);
    EXPECT_GE(after, before + 10 * 1000) << "bytes before " << before << ", after " << after;
}

} // namespace
