// The picture on a scaled desktop: this program sets QT_SCALE_FACTOR=2 before its application
// starts, so a logical pixel is two device pixels. At actual size one picture pixel
// is one device pixel, not a block of four; the fit fits the device pixels of the room.
#include "window_helpers.h"

#include "message_recorder.h"
#include "gallery_model.h"
#include "picture_view.h"

#include <QAction>
#include <QListWidget>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class ScaledDesktop : public GalleryWindowTest {
protected:
    void SetUp() override {
        GalleryWindowTest::SetUp();
        ASSERT_EQ(window->devicePixelRatioF(), 2.0);
    }
    void show(const std::string& name) {
        window->gallery().clear();
        window->gallery().append(name);
        window->imageList->setCurrentRow(0);
        window->imageListClick();
        ASSERT_TRUE(seen().shown().empty());
    }
};

// Every pixel its own colour (of 63), so any blowing up or shift shows.
GifColour colourAt(int x, int y) {
    const int i = (y * 9 + x) % 63;
    return {static_cast<std::uint8_t>(i * 4), static_cast<std::uint8_t>(255 - i * 4),
            static_cast<std::uint8_t>((i * 37) % 256)};
}

TEST_F(ScaledDesktop, AtActualSizeOnePicturePixelIsOneDevicePixel) {
    std::vector<GifColour> palette;
    for (int i = 0; i < 63; ++i)
        palette.push_back(colourAt(i % 9, i / 9));
    writePatternGif(incoming + "/odd.gif", 9, 7, palette,
                    [](int x, int y) { return (y * 9 + x) % 63; });
    show("odd.gif");
    PictureView& view = *window->Image1;
    EXPECT_EQ(view.displaySize(), QSize(9, 7));
    EXPECT_EQ(view.size(), QSize(5, 4)) << "half the logical size, rounded up";
    const QImage painted = view.grab().toImage();
    ASSERT_EQ(painted.size(), QSize(10, 8)) << "grabbed at device pixels";
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const GifColour c = colourAt(x, y);
            ASSERT_EQ(painted.pixel(x, y), qRgb(c.red, c.green, c.blue)) << x << "," << y;
        }
    // The zoom counts device pixels too: twice is one picture pixel to a logical one.
    window->ZoomIn1->trigger();
    window->ActualSize1->trigger();
    for (int i = 0; i < 3; ++i) // 1.95 times
        window->ZoomIn1->trigger();
    EXPECT_EQ(view.displaySize(), QSize(18, 14));
    EXPECT_EQ(view.size(), QSize(9, 7));
}

TEST_F(ScaledDesktop, TheFitFillsTheRoomsDevicePixels) {
    writeJpeg(incoming + "/big.jpg", 2400, 1800, 30, 160, 90);
    show("big.jpg");
    EXPECT_EQ(picture().size(), QSize(1200, 900));
    window->FitToWindow1->trigger();
    QCoreApplication::processEvents();
    PictureView& view = *window->Image1;
    const QSize room = window->ScrollBox1->contentsRect().size() - QSize(10, 10);
    const QSize device = view.displaySize();
    EXPECT_TRUE(device.width() == 2 * room.width() || device.height() == 2 * room.height())
        << device.width() << "x" << device.height();
    EXPECT_LE(view.width(), room.width());
    EXPECT_LE(view.height(), room.height());
    EXPECT_NEAR(double(device.width()) / device.height(), 4.0 / 3.0, 0.02);
    const QImage painted = view.grab().toImage();
    EXPECT_EQ(painted.size(), view.size() * 2);
    const QRgb middle = painted.pixel(painted.width() / 2, painted.height() / 2);
    EXPECT_NEAR(qGreen(middle), 160, 8);
}

} // namespace

int main(int argc, char** argv) {
    // Before anything reads it: the application is made by the first test.
    setenv("QT_SCALE_FACTOR", "2", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
