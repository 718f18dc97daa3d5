// The window around a real crawl of a site served on 127.0.0.1: the gallery fills and shows
// its first picture, "m" moves while the next is shown, and closing the window in the middle
// of a transfer ends the run before the window goes.
#include "window_helpers.h"

#include "message_recorder.h"
#include "picture_view.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

class LocalSite {
public:
    LocalSite() {
        server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><IMG SRC=\"red.jpg\"><IMG SRC=\"blue.jpg\"></html>",
                            "text/html");
        });
        server.Get("/red.jpg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(red, "image/jpeg");
        });
        server.Get("/blue.jpg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(blue, "image/jpeg");
        });
        // A page that trickles out for as long as the client keeps reading.
        server.Get("/slow.html", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
                if (stopping)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                sink.write("<p>slow</p>", 11);
                return true;
            });
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalSite() {
        stopping = true;
        server.stop();
        thread.join();
    }
    std::string address(const std::string& path = "/") const {
        return "127.0.0.1:" + std::to_string(port) + path;
    }

    const std::string red = jpegBytes(6, 4, 220, 20, 20);
    const std::string blue = jpegBytes(5, 3, 20, 20, 220);
    httplib::Server server;
    std::atomic<bool> stopping{false};
    int port = 0;
    std::thread thread;
};

class WindowCrawl : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        incoming = makeDir("incoming");
        xfer = makeDir("xfer");
        TfrmWebsite& w = openWindow();
        w.incomingDir->setText(QString::fromStdString(incoming));
        w.xferDir->setText(QString::fromStdString(xfer));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    std::string incoming, xfer;
    LocalSite site;
};

TEST_F(WindowCrawl, TheFirstPictureCollectedIsShownAndMMovesWhileTheNextIsShown) {
    TfrmWebsite& w = *window;
    w.urlSelector->setEditText(QString::fromStdString(site.address()));
    w.btnGo->click();
    ASSERT_EQ(w.imageList->count(), 2) << w.textLog->toPlainText().toStdString();
    EXPECT_EQ(w.imageList->item(0)->text(), "red.jpg");
    EXPECT_EQ(w.imageList->currentRow(), 0);
    EXPECT_EQ(w.Image1->pictureSize(), QSize(6, 4)) << "shown as it arrived";
    EXPECT_TRUE(boxes->shown().empty());

    w.imageList->setFocus();
    QTest::keyClick(w.imageList, 'm');
    EXPECT_TRUE(fileExists(xfer + "/red.jpg"));
    EXPECT_FALSE(fileExists(incoming + "/red.jpg"));
    EXPECT_EQ(w.Image1->pictureSize(), QSize(5, 3)) << "the next picture is on view";
    QTest::keyClick(w.imageList, 'd');
    EXPECT_FALSE(fileExists(incoming + "/blue.jpg"));
    EXPECT_EQ(w.imageList->count(), 0);
}

TEST_F(WindowCrawl, ClosingDuringATransferEndsTheRunThenFreesTheWindow) {
    TfrmWebsite& w = *window;
    w.urlSelector->setEditText(QString::fromStdString(site.address("/slow.html")));
    w.recurseDepth->setText("3");
    bool closedInsideTheRun = false;
    QTimer::singleShot(300, &w, [&] {
        closedInsideTheRun = true;
        w.close();
    });
    w.btnGo->click(); // returns once the aborted request has unwound the walk
    EXPECT_TRUE(closedInsideTheRun);
    EXPECT_TRUE(w.stopWalk);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "freed once the run was over";

    TfrmWebsite& again = openWindow();
    EXPECT_EQ(again.recurseDepth->text(), "3") << "the settings were saved at the close";
}

} // namespace
