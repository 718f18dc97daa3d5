// The picture's scale in the real window: Fit to Window (down, never up, following the
// window), the zoom's steps and bounds with their shortcuts, what is painted at each scale,
// scrolling a zoomed picture, and the fit kept in the settings across a restart.
#include "window_helpers.h"

#include "message_recorder.h"
#include "gallery_model.h"
#include "picture_view.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

class PictureScale : public GalleryWindowTest {
protected:
    TfrmWebsite& w() { return *window; }
    PictureView& view() { return picture(); }
    std::string in(const std::string& name) const { return incoming + "/" + name; }

    // Lists the one picture and shows it, as a click does.
    void show(const std::string& name) {
        w().gallery().clear();
        w().gallery().append(name);
        w().imageList->setCurrentRow(0);
        w().imageListClick();
        ASSERT_TRUE(seen().shown().empty()) << seen().texts().front().toStdString();
    }
    // The room a fitted picture has: the scroll box less the view's margin on every side.
    QSize room() {
        return w().ScrollBox1->contentsRect().size() - QSize(2 * view().x(), 2 * view().y());
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::keyClick(&w(), static_cast<Qt::Key>(key), modifiers);
    }
    void resizeWindow(int width, int height) {
        w().resize(width, height);
        QCoreApplication::processEvents();
    }
    QImage painted() { return view().grab().toImage(); }
    void expectFitted(const QSize& picture) {
        const QSize shown = view().size();
        const QSize space = room();
        EXPECT_LE(shown.width(), space.width());
        EXPECT_LE(shown.height(), space.height());
        // One side takes the room (to the pixel), the other keeps the aspect.
        EXPECT_TRUE(shown.width() == space.width() || shown.height() == space.height())
            << shown.width() << "x" << shown.height() << " in " << space.width() << "x"
            << space.height();
        EXPECT_NEAR(double(shown.width()) / shown.height(),
                    double(picture.width()) / picture.height(), 0.02);
        // Centred in the scroll box, which it fills.
        const QSize box = w().ScrollBox1->viewport()->size();
        EXPECT_EQ(w().ScrollBox1->widget()->size(), box);
        EXPECT_EQ(view().pos(), QPoint(std::max(5, (box.width() - shown.width()) / 2),
                                       std::max(5, (box.height() - shown.height()) / 2)));
        EXPECT_EQ(w().ScrollBox1->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(w().ScrollBox1->verticalScrollBar()->maximum(), 0);
    }
};

bool near(QRgb pixel, int r, int g, int b, int within = 8) {
    return std::abs(qRed(pixel) - r) < within && std::abs(qGreen(pixel) - g) < within &&
           std::abs(qBlue(pixel) - b) < within;
}

// Left half red, right half blue: where the border lands shows the scale painted.
void writeHalves(const std::string& path, int width, int height) {
    writePatternGif(path, width, height, {{220, 0, 0}, {0, 0, 220}},
                    [width](int x, int) { return x < width / 2 ? 0 : 1; });
}

TEST_F(PictureScale, FitShrinksALargePictureToTheViewKeepingItsAspect) {
    writeHalves(in("wide.gif"), 1600, 1000);
    show("wide.gif");
    EXPECT_EQ(view().size(), QSize(1600, 1000)) << "off on a first start: actual size";
    EXPECT_GT(w().ScrollBox1->horizontalScrollBar()->maximum(), 0);

    press(Qt::Key_T);
    EXPECT_TRUE(w().FitToWindow1->isChecked());
    EXPECT_TRUE(view().fitToWindow());
    QCoreApplication::processEvents();
    expectFitted(QSize(1600, 1000));
    EXPECT_EQ(view().pictureSize(), QSize(1600, 1000)) << "the picture itself is unchanged";
    const QImage shown = painted();
    const int middle = shown.width() / 2;
    EXPECT_TRUE(near(shown.pixel(middle - 3, shown.height() / 2), 220, 0, 0));
    EXPECT_TRUE(near(shown.pixel(middle + 3, shown.height() / 2), 0, 0, 220));
    EXPECT_TRUE(near(shown.pixel(shown.width() - 1, shown.height() - 1), 0, 0, 220));

    press(Qt::Key_T);
    EXPECT_FALSE(w().FitToWindow1->isChecked());
    EXPECT_EQ(view().size(), QSize(1600, 1000)) << "back at actual size";
}

TEST_F(PictureScale, FitNeverEnlargesASmallPicture) {
    writeHalves(in("small.gif"), 40, 30);
    show("small.gif");
    w().FitToWindow1->trigger();
    EXPECT_EQ(view().scale(), 1.0);
    EXPECT_EQ(view().size(), QSize(40, 30));
    resizeWindow(1200, 900);
    EXPECT_EQ(view().size(), QSize(40, 30));
    EXPECT_EQ(painted().pixel(0, 0), qRgb(220, 0, 0));
    EXPECT_EQ(painted().pixel(39, 29), qRgb(0, 0, 220));
}

TEST_F(PictureScale, TheFitFollowsTheWindowAndTheNextPicture) {
    writeHalves(in("tall.gif"), 900, 1800);
    writeHalves(in("wide.gif"), 1800, 600);
    show("tall.gif");
    w().FitToWindow1->trigger();
    QCoreApplication::processEvents();
    expectFitted(QSize(900, 1800));
    for (const QSize size : {QSize(1000, 900), QSize(700, 480), QSize(1300, 700)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        resizeWindow(size.width(), size.height());
        expectFitted(QSize(900, 1800));
    }
    show("wide.gif");
    expectFitted(QSize(1800, 600));
    // Full Screen gives the gallery the tabs' room, and the fit takes it.
    const QSize before = view().size();
    w().FullScreen1->trigger();
    QCoreApplication::processEvents();
    expectFitted(QSize(1800, 600));
    EXPECT_GE(view().height(), before.height());

    // Without the fit a resize changes nothing.
    w().FitToWindow1->trigger();
    resizeWindow(800, 600);
    EXPECT_EQ(view().size(), QSize(1800, 600));
}

TEST_F(PictureScale, TheSmoothScalingAveragesFineDetail) {
    // One-pixel stripes, black and white: halved, a smooth scale gives grey, a plain pick
    // of pixels black or white.
    writePatternGif(in("stripes.gif"), 2000, 1200, {{0, 0, 0}, {255, 255, 255}},
                    [](int x, int) { return x % 2; });
    show("stripes.gif");
    w().FitToWindow1->trigger();
    QCoreApplication::processEvents();
    ASSERT_LT(view().scale(), 0.5);
    const QImage shown = painted();
    for (int x : {3, shown.width() / 2, shown.width() - 4}) {
        const QRgb p = shown.pixel(x, shown.height() / 2);
        EXPECT_NEAR(qRed(p), 128, 24) << x;
        EXPECT_EQ(qRed(p), qBlue(p));
    }
}

TEST_F(PictureScale, ZoomStepsAndBoundsWithTheirShortcuts) {
    writeHalves(in("p.gif"), 64, 48);
    show("p.gif");
    const double step = PictureView::zoomStep;
    struct Case {
        const char* name;
        std::function<void()> act;
        double scale;
    };
    const Case cases[] = {
        {"Ctrl+=", [&] { press(Qt::Key_Equal); }, step},
        {"Ctrl++", [&] { press(Qt::Key_Plus); }, step * step},
        {"Ctrl+-", [&] { press(Qt::Key_Minus); }, step},
        {"Ctrl+0", [&] { press(Qt::Key_0); }, 1.0},
        {"Zoom Out", [&] { w().ZoomOut1->trigger(); }, 1 / step},
        {"Actual Size", [&] { w().ActualSize1->trigger(); }, 1.0},
        {"Zoom In", [&] { w().ZoomIn1->trigger(); }, step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_DOUBLE_EQ(view().scale(), c.scale);
        EXPECT_EQ(view().size(), QSize(static_cast<int>(std::lround(64 * c.scale)),
                                       static_cast<int>(std::lround(48 * c.scale))));
        EXPECT_FALSE(w().FitToWindow1->isChecked());
    }
    // The bounds hold however far one goes, and the way back is step by step.
    for (int i = 0; i < 40; ++i)
        w().ZoomIn1->trigger();
    EXPECT_DOUBLE_EQ(view().scale(), PictureView::largestScale);
    EXPECT_EQ(view().size(), QSize(64 * 16, 48 * 16));
    w().ZoomOut1->trigger();
    EXPECT_DOUBLE_EQ(view().scale(), PictureView::largestScale / step);
    for (int i = 0; i < 60; ++i)
        w().ZoomOut1->trigger();
    EXPECT_DOUBLE_EQ(view().scale(), PictureView::smallestScale);
    EXPECT_EQ(view().size(), QSize(2, 2)) << "64 / 32 by 48 / 32, rounded";
    w().ActualSize1->trigger();
    EXPECT_EQ(view().size(), QSize(64, 48));
    // A little smaller than actual size is painted from the whole picture, smoothly.
    w().ZoomOut1->trigger();
    ASSERT_EQ(view().size(), QSize(51, 38));
    const QImage shown = painted();
    EXPECT_TRUE(near(shown.pixel(0, 0), 220, 0, 0));
    EXPECT_TRUE(near(shown.pixel(50, 37), 0, 0, 220));
    const QRgb border = shown.pixel(25, 20);
    EXPECT_GT(qRed(border), 20);
    EXPECT_GT(qBlue(border), 20);
    EXPECT_TRUE(seen().shown().empty());
}

TEST_F(PictureScale, ZoomingStartsFromTheFitAndEndsIt) {
    writeHalves(in("big.gif"), 1600, 1200);
    writeHalves(in("other.gif"), 1600, 1000);
    show("big.gif");
    w().FitToWindow1->trigger();
    QCoreApplication::processEvents();
    const double fitted = view().scale();
    ASSERT_LT(fitted, 1.0);
    w().ZoomIn1->trigger();
    EXPECT_FALSE(w().FitToWindow1->isChecked()) << "the check mark says the fit has ended";
    EXPECT_FALSE(view().fitToWindow());
    EXPECT_DOUBLE_EQ(view().scale(), fitted * PictureView::zoomStep);
    // The zoom stays for the next picture and through resizes, until the fit comes back.
    show("other.gif");
    EXPECT_DOUBLE_EQ(view().scale(), fitted * PictureView::zoomStep);
    resizeWindow(1100, 900);
    EXPECT_DOUBLE_EQ(view().scale(), fitted * PictureView::zoomStep);
    w().FitToWindow1->trigger();
    EXPECT_TRUE(w().FitToWindow1->isChecked());
    QCoreApplication::processEvents();
    expectFitted(QSize(1600, 1000));
}

TEST_F(PictureScale, AZoomedPictureScrollsAndAZoomKeepsTheMiddleOfTheView) {
    writeHalves(in("p.gif"), 400, 300);
    show("p.gif");
    for (int i = 0; i < 6; ++i) // 3.8 times
        w().ZoomIn1->trigger();
    QCoreApplication::processEvents();
    QScrollBar* across = w().ScrollBox1->horizontalScrollBar();
    QScrollBar* down = w().ScrollBox1->verticalScrollBar();
    EXPECT_EQ(w().ScrollBox1->widget()->size(), view().size() + QSize(5, 5));
    ASSERT_GT(across->maximum(), 0);
    ASSERT_GT(down->maximum(), 0);
    // The share of the picture under the middle of the view.
    const auto middle = [&](const QScrollBar* bar, int page, int extent) {
        return (bar->value() + page / 2.0 - 5) / extent;
    };
    // Scrolled so that the border of the halves is in the middle of the view...
    QSize page = w().ScrollBox1->viewport()->size();
    across->setValue(5 + view().width() / 2 - page.width() / 2);
    down->setValue(5 + view().height() / 4 - page.height() / 2);
    const int border = view().width() / 2;
    const QImage shown = painted();
    EXPECT_TRUE(near(shown.pixel(border - 4, view().height() / 4), 220, 0, 0));
    EXPECT_TRUE(near(shown.pixel(border + 4, view().height() / 4), 0, 0, 220));
    // ... it stays there through the zoom's steps.
    for (QAction* step : {w().ZoomIn1, w().ZoomOut1, w().ZoomOut1}) {
        SCOPED_TRACE(step->text().toStdString());
        step->trigger();
        page = w().ScrollBox1->viewport()->size();
        EXPECT_NEAR(middle(across, page.width(), view().width()), 0.5, 0.01);
        EXPECT_NEAR(middle(down, page.height(), view().height()), 0.25, 0.01);
    }
}

TEST_F(PictureScale, AnEnlargedPictureIsPaintedSmoothlyPieceByPiece) {
    // A 4 x 4 checkerboard enlarged 16 times: each square its colour in its middle, the
    // squares blended between (a smooth filter, not blocks of the nearest pixel), and the same
    // however the view is painted.
    writePatternGif(in("check.gif"), 4, 4, {{250, 250, 250}, {10, 10, 10}},
                    [](int x, int y) { return (x + y) % 2; });
    show("check.gif");
    for (int i = 0; i < 40; ++i)
        w().ZoomIn1->trigger();
    ASSERT_EQ(view().size(), QSize(64, 64));
    const QImage whole = painted();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const int expected = (x + y) % 2 ? 10 : 250;
            EXPECT_TRUE(near(whole.pixel(x * 16 + 8, y * 16 + 8), expected, expected, expected, 24))
                << x << "," << y;
        }
    const int blend = qRed(whole.pixel(16, 8));
    EXPECT_GT(blend, 10 + 60);
    EXPECT_LT(blend, 250 - 60);
    // Painting in strips gives the same pixels as one paint.
    for (const QRect& strip : {QRect(0, 0, 64, 13), QRect(0, 13, 64, 30), QRect(0, 43, 64, 21)}) {
        const QImage part = view().grab(strip).toImage();
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                ASSERT_EQ(part.pixel(x, y), whole.pixel(x, strip.y() + y))
                    << x << "," << strip.y() + y;
    }
}

TEST_F(PictureScale, TheFitIsKeptAcrossARestart) {
    writeHalves(in("big.gif"), 1600, 1200);
    show("big.gif");
    press(Qt::Key_T);
    ASSERT_TRUE(w().FitToWindow1->isChecked());
    closeWindow();
    ASSERT_FALSE(window);

    TfrmWebsite& again = openWindow();
    EXPECT_TRUE(again.FitToWindow1->isChecked());
    again.incomingDir->setText(QString::fromStdString(incoming));
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    show("big.gif");
    QCoreApplication::processEvents();
    expectFitted(QSize(1600, 1200));
    // A zoom ends the fit, and so the next start shows the picture at actual size.
    again.ZoomIn1->trigger();
    closeWindow();
    TfrmWebsite& third = openWindow();
    EXPECT_FALSE(third.FitToWindow1->isChecked());
    EXPECT_FALSE(third.Image1->fitToWindow());
}

} // namespace
