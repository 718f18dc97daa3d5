// Gallery benchmark. Prints, in one run:
//  - the time to reload a folder of 5,000 pictures, and proof that only the first is decoded
//    (the same reload over 4,999 files that are no pictures shows no failure box);
//  - a click on a 4000 x 3000 JPEG until its pixels are painted, against _Read_File alone on
//    the same file, as a ratio (the goal is at most 1.2);
//  - the same photo fitted to the window (View > Fit to Window): the first paint at a new
//    scale (the one smooth scaling of the whole picture), a repaint from then on, a window
//    resize with its repaint, and the click to fitted pixels against _Read_File;
//  - thumbnails: a folder of 10,000 pictures listed with View > Thumbnails off and on (a cold
//    cache each time), the ratio (goal at most 1.2), the time to the first 20 thumbnails
//    (goal within 1 s), the time to all of them and the memory then (goal at most 150 MB);
//  - the longest the window's event loop waits while a 45-megapixel JPEG decodes after a
//    click (a timer asks every 2 ms; the goal is no wait above 50 ms).
// Pictures are decoded off the window's thread: a click counts until the picture is shown.
#include "website.h"

#include "gallery_model.h"
#include "message_recorder.h"
#include "picture_view.h"
#include "rastrel.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QAction>
#include <QListWidget>
#include <QScrollArea>
#include <QElapsedTimer>
#include <QTimer>

#include <gif_lib.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {
using bench::median;
using bench::secondsOf;

// A photo-like JPEG: smooth gradients with some texture, so the decoder does real work.
void writePhoto(const std::string& path, int width, int height) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
    unsigned noise = 12345;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 16) & 31);
            row[x * 3] = static_cast<JSAMPLE>((x * 255 / width + n) & 255);
            row[x * 3 + 1] = static_cast<JSAMPLE>((y * 255 / height + n) & 255);
            row[x * 3 + 2] = static_cast<JSAMPLE>(((x + y) * 127 / (width + height) + n) & 255);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
}

void writeGif(const std::string& path) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    GifColorType colours[2] = {{200, 100, 50}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, 16, 16, 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, 16, 16, false, nullptr);
    GifPixelType row[16] = {};
    for (int y = 0; y < 16; ++y)
        EGifPutLine(gif, row, 16);
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

// Runs the window's events until the picture asked for is on view.
void untilShown(TfrmWebsite& w) {
    while (w.pictureDecoding())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // sleeps till one comes
}

std::string numbered(int i, const char* ext) {
    char name[32];
    std::snprintf(name, sizeof name, "pic%05d%s", i, ext);
    return name;
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    setProgramTexts();
    const bench::ScratchDir scratch("bench_gallery-");
    const std::string root = scratch.path().string();
    const std::string hive = root + "/bench.reg";
    setenv("GLEANERY_REGISTRY", hive.c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1); // the activity log, too
    setDesktopOpener([](const QUrl&) {});
    MessageRecorder boxes;

    constexpr int pictures = 5000;
    const std::string real = root + "/real";
    const std::string fake = root + "/fake";
    QDir().mkpath(QString::fromStdString(real));
    QDir().mkpath(QString::fromStdString(fake));
    for (int i = 0; i < pictures; ++i) {
        writeGif(real + "/" + numbered(i, i % 2 ? ".gif" : ".jpg"));
        if (i == 0)
            writeGif(fake + "/" + numbered(i, ".gif"));
        else
            std::ofstream(fake + "/" + numbered(i, ".jpg")) << "not a picture";
    }

    auto* w = new TfrmWebsite;
    w->show();
    QCoreApplication::processEvents();

    std::vector<double> reloads;
    for (int run = 0; run < 5; ++run) {
        w->incomingDir->setText(QString::fromStdString(real));
        reloads.push_back(secondsOf([&] { w->ShowAllGraphicsInIncomingDirectory1Click(); }) * 1e3);
    }
    const int listed = w->imageList->count();
    w->incomingDir->setText(QString::fromStdString(fake));
    w->ShowAllGraphicsInIncomingDirectory1Click();
    untilShown(*w);
    const bool onlyFirst = boxes.shown().empty() && w->imageList->count() == pictures &&
                           w->Image1->bitmap() != nullptr;
    std::printf("reload of %d pictures: %.1f ms (median of 5), %d listed; decoded only the "
                "first: %s\n",
                pictures, median(reloads), listed, onlyFirst ? "yes" : "NO");

    // Thumbnails, on a folder of 10,000 small pictures and a cache emptied before each run.
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    const std::string many = root + "/many";
    QDir().mkpath(QString::fromStdString(many));
    constexpr int manyPictures = 10000;
    for (int i = 0; i < manyPictures; ++i)
        writeGif(many + "/" + numbered(i, ".gif"));
    w->incomingDir->setText(QString::fromStdString(many));
    const auto coldCache = [&] { QDir(QString::fromStdString(root + "/cache")).removeRecursively(); };
    std::vector<double> listedOff, listedOn, firstTwenty;
    double allMade = 0;
    long rssKiB = 0;
    for (int run = 0; run < 5; ++run) {
        w->Thumbnails1->setChecked(false);
        w->Thumbnails1Click();
        coldCache();
        listedOff.push_back(secondsOf([&] { w->ShowAllGraphicsInIncomingDirectory1Click(); }) * 1e3);
        untilShown(*w);
        w->Thumbnails1->setChecked(true);
        w->Thumbnails1Click();
        coldCache();
        QElapsedTimer clock;
        clock.start();
        w->ShowAllGraphicsInIncomingDirectory1Click();
        listedOn.push_back(clock.nsecsElapsed() / 1e6);
        const auto shownUpTo = [&](int rows) {
            for (int r = 0; r < rows; ++r)
                if (!w->thumbnailShown(r))
                    return false;
            return true;
        };
        while (!shownUpTo(20))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        firstTwenty.push_back(clock.nsecsElapsed() / 1e6);
        if (run == 4) {
            while (!w->thumbnailShown(manyPictures - 1) || !shownUpTo(manyPictures))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            allMade = clock.nsecsElapsed() / 1e6;
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmRSS:", 0) == 0)
                    rssKiB = std::atol(line.c_str() + 6);
        }
    }
    std::printf("10,000 pictures listed: thumbnails off %.1f ms, on %.1f ms (medians of 5), "
                "ratio %.2f (goal <= 1.20); first 20 thumbnails %.0f ms after the reload "
                "(median; goal <= 1000), all 10,000 %.0f ms; memory then %.0f MB (goal <= 150)\n",
                median(listedOff), median(listedOn), median(listedOn) / median(listedOff),
                median(firstTwenty), allMade, rssKiB / 1024.0);
    w->Thumbnails1->setChecked(false);
    w->Thumbnails1Click();

    // One large photo.
    const std::string photoDir = root + "/photo";
    QDir().mkpath(QString::fromStdString(photoDir));
    const std::string photo = photoDir + "/photo.jpg";
    writePhoto(photo, 4000, 3000);
    w->incomingDir->setText(QString::fromStdString(photoDir));
    w->gallery().replaceAll({"photo.jpg"});
    w->imageList->setCurrentRow(0);

    std::vector<double> readOnly, clickToScreen;
    for (int run = 0; run < 7; ++run) {
        HBITMAP bitmap = nullptr;
        readOnly.push_back(secondsOf([&] { bitmap = _Read_File(photo.c_str(), nullptr); }) * 1e3);
        if (!bitmap) {
            std::printf("_Read_File failed: %s\n", _RastrelGetLastError());
            return 1;
        }
        DeleteObject(bitmap);

        const auto clickAndPaint = [&] {
            w->imageListClick();
            untilShown(*w);
            w->Image1->repaint(); // paints what the scroll box shows, at once
        };
        clickToScreen.push_back(secondsOf(clickAndPaint) * 1e3);
    }
    const double read = median(readOnly);
    const double click = median(clickToScreen);
    std::printf("4000 x 3000 JPEG: _Read_File %.1f ms, click to pixels on screen %.1f ms, "
                "ratio %.2f (goal <= 1.20)\n",
                read, click, click / read);

    // Fitted: each click brings a new bitmap, so its first paint scales the picture afresh.
    w->Image1->setFitToWindow(true);
    QCoreApplication::processEvents();
    std::vector<double> fittedClick, firstPaint, repaint, resized;
    const auto clickAndPaint = [&] {
        w->imageListClick();
        untilShown(*w);
        w->Image1->repaint();
    };
    const auto paint = [&] { w->Image1->repaint(); };
    for (int run = 0; run < 7; ++run) {
        fittedClick.push_back(secondsOf(clickAndPaint) * 1e3);
        w->imageListClick();
        untilShown(*w);
        firstPaint.push_back(secondsOf(paint) * 1e3);
        repaint.push_back(secondsOf(paint) * 1e3);
        // A window a few pixels larger or smaller: a new fitted scale, painted.
        const QSize step = run % 2 ? QSize(-8, -6) : QSize(8, 6);
        const auto resizeAndPaint = [&] {
            w->resize(w->size() + step);
            QCoreApplication::processEvents();
            w->Image1->repaint();
        };
        resized.push_back(secondsOf(resizeAndPaint) * 1e3);
    }
    const QSize shown = w->Image1->displaySize();
    const bool fitted = w->Image1->scale() < 1 && shown.width() <= w->ScrollBox1->width();
    std::printf("4000 x 3000 JPEG fitted to %d x %d: first paint at a new scale %.1f ms, "
                "repaint %.2f ms, resize and repaint %.1f ms; click to fitted pixels %.1f ms, "
                "ratio %.2f to _Read_File%s\n",
                shown.width(), shown.height(), median(firstPaint), median(repaint), median(resized),
                median(fittedClick), median(fittedClick) / read, fitted ? "" : " (NOT fitted)");

    // A 45-megapixel photo: the event loop's longest wait while it decodes.
    w->Image1->setFitToWindow(false);
    const std::string huge = photoDir + "/huge.jpg";
    writePhoto(huge, 8200, 5500);
    w->gallery().replaceAll({"huge.jpg"});
    w->imageList->setCurrentRow(0);
    std::vector<double> longestWaits, decodeTimes;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        ticker.start(2);
        clock.start();
        w->imageListClick();
        untilShown(*w);
        const qint64 decoded = clock.nsecsElapsed();
        ticker.stop();
        // The wait up to the picture's arrival; showing it is the window's own work after.
        longestWaits.push_back(std::max(longest, decoded - last) / 1e6);
        decodeTimes.push_back(decoded / 1e6);
        w->Image1->setBitmap(nullptr);
    }
    const double longestWait = *std::max_element(longestWaits.begin(), longestWaits.end());
    std::printf("8200 x 5500 JPEG (45 megapixels): decoded and shown in %.0f ms (median of 3); "
                "longest event-loop wait meanwhile %.1f ms (worst of 3; goal <= 50)\n",
                median(decodeTimes), longestWait);
    delete w;
    return onlyFirst && fitted ? 0 : 1;
}
