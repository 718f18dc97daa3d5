// Makes the README's screenshots: serves a small picture site on 127.0.0.1, has the real window
// collect it, shows one picture and saves the window as a PNG; then shows a large photo with
// View > Fit to Window on, and last the window at its minimum size. Run it under xvfb-run
// (scripts/screenshot.sh does).
//
//   ui_screenshot <collected.png> <fitted.png> <minimum.png>
#include "password_dlg.h"
#include "website.h"

#include "message_recorder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A picture drawn from a formula, encoded as JPEG in memory.
std::string jpegOf(int width, int height, int style) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            double r, g, b;
            switch (style % 4) {
            case 0: // sunset over water
                r = 255 * (1 - 0.4 * v);
                g = 120 + 100 * (1 - v) * (1 - v) - (v > 0.6 ? 60 : 0);
                b = v > 0.6 ? 150 + 50 * std::sin(40 * v + 8 * u) : 80 * v;
                if (v > 0.6)
                    r = 70 + 40 * std::sin(40 * v + 8 * u), g = 90 + 20 * (1 - v);
                if (std::hypot(u - 0.5, v - 0.55) < 0.12 && v < 0.6)
                    r = 255, g = 230, b = 120;
                break;
            case 1: // hills under a sky
                r = 90 + 60 * v, g = 160 + 60 * v, b = 255 - 80 * v;
                if (v > 0.55 + 0.1 * std::sin(9 * u))
                    r = 40 + 30 * u, g = 140 + 40 * std::sin(5 * u), b = 50;
                break;
            case 2: // rings
                r = 128 + 127 * std::sin(30 * std::hypot(u - 0.5, v - 0.5));
                g = 128 + 127 * std::sin(25 * u + 3);
                b = 200 - 100 * v;
                break;
            default: // tiles
                r = ((x / 32 + y / 32) % 2) ? 230 : 60;
                g = 100 + 120 * u;
                b = 100 + 120 * v;
                break;
            }
            unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(r, 0.0, 255.0));
            p[1] = static_cast<unsigned char>(std::clamp(g, 0.0, 255.0));
            p[2] = static_cast<unsigned char>(std::clamp(b, 0.0, 255.0));
        }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &pixels[static_cast<size_t>(cinfo.next_scanline) * width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

} // namespace

// Waits for the window to settle and saves it; says so.
bool saveWindow(QWidget* w, const char* path) {
    QTest::qWait(300);
    const bool saved = w->grab().save(QString::fromLocal8Bit(path), "PNG");
    std::printf("%s: %d x %d %s\n", path, w->width(), w->height(), saved ? "saved" : "NOT saved");
    return saved;
}

int main(int argc, char* argv[]) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: %s <collected.png> <fitted.png> <minimum.png> <maximised.png> "
                     "<login-failed.png>\n",
                     argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    setProgramTexts();
    QTemporaryDir scratch;
    const std::string root = scratch.path().toStdString();
    const std::string hive = root + "/screenshot.reg";
    setenv("GLEANERY_REGISTRY", hive.c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1); // the activity log, too
    setDesktopOpener([](const QUrl&) {});
    MessageRecorder boxes; // nothing on this site should ask anything; answer if it does

    const char* names[] = {"sunset.jpg", "hills.jpg",   "rings.jpg",
                           "tiles.jpg",  "harbour.jpg", "meadow.jpg"};
    std::vector<std::string> pictures;
    for (int i = 0; i < 6; ++i)
        pictures.push_back(jpegOf(480, 360, i));

    httplib::Server server;
    server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        std::string page = "<html><body><h1>Holiday pictures</h1>";
        for (int i = 0; i < 3; ++i)
            page += std::string("<IMG SRC=\"") + names[i] + "\">";
        page += "<a HREF=\"more.html\">more</a></body></html>";
        res.set_content(page, "text/html");
    });
    server.Get("/more.html", [&](const httplib::Request&, httplib::Response& res) {
        std::string page = "<html><body>";
        for (int i = 3; i < 6; ++i)
            page += std::string("<IMG SRC=\"") + names[i] + "\">";
        res.set_content(page + "</body></html>", "text/html");
    });
    for (int i = 0; i < 6; ++i)
        server.Get(std::string("/") + names[i],
                   [&, i](const httplib::Request&, httplib::Response& res) {
                       res.set_content(pictures[i], "image/jpeg");
                   });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    const std::string incoming = root + "/incoming";
    const std::string keep = root + "/keep";
    QDir().mkpath(QString::fromStdString(incoming));
    QDir().mkpath(QString::fromStdString(keep));

    auto* w = new TfrmWebsite;
    w->incomingDir->setText(QString::fromStdString(incoming));
    w->xferDir->setText(QString::fromStdString(keep));
    w->urlSelector->setEditText(QStringLiteral("127.0.0.1:%1/").arg(port));
    w->resize(758, 596); // the form's design size shows more of the picture
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        std::fprintf(stderr, "the window was not exposed\n");
    w->btnGo->click(); // the whole walk runs inside the click
    if (w->imageList->count() > 1) {
        w->imageList->setCurrentRow(0);
        w->imageListClick();
    }
    std::printf("%d pictures collected\n", w->imageList->count());
    bool saved = saveWindow(w, argv[1]);

    // A photo far larger than the view, fitted to it.
    const std::string large = "lighthouse.jpg";
    std::ofstream(incoming + "/" + large, std::ios::binary) << jpegOf(3200, 2400, 0);
    w->btnDisplay->click();
    const QList<QListWidgetItem*> found =
        w->imageList->findItems(QString::fromStdString(large), Qt::MatchExactly);
    if (!found.isEmpty()) {
        w->imageList->setCurrentItem(found.front());
        w->imageListClick();
    }
    if (!w->FitToWindow1->isChecked())
        w->FitToWindow1->trigger();
    saved = saveWindow(w, argv[2]) && saved;

    // The smallest the window goes: nothing overlaps, nothing is cut off.
    w->resize(w->minimumSize());
    saved = saveWindow(w, argv[3]) && saved;

    // Maximised on a 1920 x 1080 screen: the boxes, the list and the picture take the room.
    // Without a window manager to maximise it, it is given the screen's room itself.
    w->showMaximized();
    QTest::qWait(300);
    const QRect screenRoom = w->screen()->availableGeometry();
    if (w->size() != screenRoom.size()) {
        w->showNormal();
        w->setGeometry(screenRoom);
        QTest::qWait(300);
    }
    if (w->imageList->count() > 1) {
        w->imageList->setCurrentRow(1);
        w->imageListClick();
    }
    saved = saveWindow(w, argv[4]) && saved;

    // The login dialog after the site refused the login given: it says so, the user name kept.
    {
        bool given = false;
        TAuthenticate login(w, [](const std::string&, const std::string&) {}, given);
        const QString asker = QStringLiteral("127.0.0.1:%1").arg(port);
        login.showAsker(asker + QStringLiteral(" asks for a login to \"Family photos\""));
        login.showFailure(QStringLiteral("Login failed for ") + asker + QStringLiteral("."),
                          QStringLiteral("ann"));
        login.show();
        if (!QTest::qWaitForWindowExposed(&login))
            std::fprintf(stderr, "the login dialog was not exposed\n");
        saved = saveWindow(&login, argv[5]) && saved;
        login.hide();
    }

    server.stop();
    serving.join();
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return saved ? 0 : 1;
}
