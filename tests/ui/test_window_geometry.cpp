// The window's geometry on a screen of a given size: a program of its own, since the screen
// and the scale are the whole application's. Its main() gives the offscreen platform one
// 1920 x 1080 screen, at the scale GEOMETRY_SCALE names (1 unless given; CTest runs it at 1
// and at 2, where the screen is 960 x 540 to the program).
#include "window_helpers.h"

#include "message_recorder.h"
#include "registry.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using Geometry = WindowTest;

int scale() {
    const char* s = std::getenv("GEOMETRY_SCALE");
    return s && *s ? std::atoi(s) : 1;
}

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The settings key as the next start sees it.
int storedNumber(const char* name) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_TRUE(reg.OpenKey("\\software\\Gleanery", false));
    return reg.ReadInteger(name);
}

void storePlacement(int top, int left, int height, int width, int state) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("\\software\\Gleanery", true));
    reg.WriteInteger("Top", top);
    reg.WriteInteger("Left", left);
    reg.WriteInteger("Height", height);
    reg.WriteInteger("Width", width);
    reg.WriteInteger("WindowState", state);
}

TEST_F(Geometry, TheScreenIsTheOneGiven) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(screen.size(), QSize(1920, 1080) / scale());
}

// Maximised, and full screen, the window is saved as such, with the placement it is restored
// to, and opens so again.
TEST_F(Geometry, MaximisedAndFullScreenAreSavedAsSuchAndRestored) {
    for (const int state : {1, 2}) {
        SCOPED_TRACE(state == 1 ? "maximised" : "full screen");
        TfrmWebsite& w = openWindow();
        w.show();
        settle();
        const QRect normal = w.geometry();
        if (state == 1)
            w.showMaximized();
        else
            w.showFullScreen();
        settle();
        ASSERT_EQ(w.isMaximized() || w.isFullScreen(), true);
        closeWindow();
        EXPECT_EQ(storedNumber("WindowState"), state);
        EXPECT_EQ(storedNumber("Width"), normal.width()) << "the size it is restored to";
        EXPECT_EQ(storedNumber("Height"), normal.height());

        TfrmWebsite& again = openWindow();
        again.show();
        settle();
        EXPECT_EQ(again.isMaximized(), state == 1);
        EXPECT_EQ(again.isFullScreen(), state == 2);
        again.showNormal();
        settle();
        EXPECT_EQ(again.size(), normal.size()) << "restored to its own size";
        closeWindow();
        EXPECT_EQ(storedNumber("WindowState"), 0);
    }
}

// A placement saved larger than the screen (3840 x 2122 at scale 2 on this screen, say) opens
// within it, the close button in reach; one off the screen's edge is moved onto it.
TEST_F(Geometry, APlacementIsClampedToTheScreen) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        int top, left, height, width;
    };
    const Case cases[] = {
        {"larger than the screen", 0, 0, 2122, 3840},
        {"past the right and bottom edges", room.bottom() - 100, room.right() - 100, 500, 700},
        {"above and left of the screen", -300, -400, 500, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storePlacement(c.top, c.left, c.height, c.width, 0);
        TfrmWebsite& w = openWindow();
        w.show();
        settle();
        const QSize expected(std::max(w.minimumWidth(), std::min(c.width, room.width())),
                             std::max(w.minimumHeight(), std::min(c.height, room.height())));
        EXPECT_EQ(w.size(), expected) << w.x() << "," << w.y() << " frame "
                                      << w.frameGeometry().width() << " min " << w.minimumWidth();
        if (expected.width() <= room.width() && expected.height() <= room.height()) {
            // The placement chosen: the frame's corner and the window's size.
            EXPECT_TRUE(room.contains(QRect(w.pos(), w.size())))
                << "within " << room.width() << "x" << room.height();
        } else {
            EXPECT_EQ(w.pos(), room.topLeft()) << "the title bar in reach";
        }
        closeWindow();
    }
}

// Grown past its minimum, the address box, the folders, the list and the picture take the
// room; the controls keep their order, the buttons right of the boxes.
TEST_F(Geometry, TheLayoutStretchesWhenTheWindowGrows) {
    TfrmWebsite& w = openWindow();
    w.show();
    settle();
    const int boxAtMinimum = w.urlSelector->width();
    const int pictureAtMinimum = w.ScrollBox1->width();
    w.showMaximized();
    settle();
    ASSERT_TRUE(w.isMaximized());
    const int grown = w.width() - w.minimumWidth();
    ASSERT_GT(grown, 0);
    for (QWidget* box : {static_cast<QWidget*>(w.urlSelector),
                         static_cast<QWidget*>(w.incomingDir), static_cast<QWidget*>(w.xferDir)})
        EXPECT_GE(box->width(), boxAtMinimum + grown - 20) << box->objectName().toStdString();
    EXPECT_LT(w.urlSelector->geometry().right(), w.btnGo->x());
    EXPECT_LT(w.btnGo->geometry().right(), w.btnStop->x());
    EXPECT_LT(w.incomingDir->geometry().right(), w.Browse->x());
    EXPECT_LT(w.xferDir->geometry().right(), w.Button1->x());
    EXPECT_LE(w.btnStop->geometry().right(), w.Site->width());
    EXPECT_GT(w.imageList->width(), 160);
    EXPECT_GT(w.ScrollBox1->width(), pictureAtMinimum);
    EXPECT_LT(w.imageList->geometry().right(), w.ScrollBox1->x());

    // Back to its own size, the first start's look again.
    w.showNormal();
    settle();
    // The tabs share one width: at the window's minimum, the widest page's.
    const int pagesAtMinimum = std::max(w.Site->minimumWidth(), w.Options->minimumWidth());
    EXPECT_EQ(w.urlSelector->width(), boxAtMinimum + std::max(0, w.Site->width() - pagesAtMinimum));
}

} // namespace

int main(int argc, char** argv) {
    // Before the application is made (by the first test): one screen of 1920 x 1080.
    const std::string config = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                               "/gleanery-geometry-" + std::to_string(::getpid()) + ".json";
    if (std::FILE* f = std::fopen(config.c_str(), "w")) {
        std::fputs("{\"screens\": [{\"name\": \"big\", \"x\": 0, \"y\": 0, \"width\": 1920, "
                   "\"height\": 1080, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}",
                   f);
        std::fclose(f);
    }
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    setenv("QT_SCALE_FACTOR", std::to_string(scale()).c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::remove(config.c_str());
    return result;
}
