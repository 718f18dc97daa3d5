/*
 * Gives the window tests a private world and the pictures to fill it. The base fixture makes a
 * temporary folder, points the working directory, home, settings store and message boxes into it
 * or at recorders, and puts them all back afterwards; the gallery fixture builds on that with two
 * folders and a shown window. The window frees itself through a deferred delete, so closing it
 * here is followed by flushing that event. The free functions write small GIF, JPEG and text files
 * whose contents a test can predict.
 */
#include "window_helpers.h"

#include "message_recorder.h"
#include "picture_view.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gif_lib.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

void ensureApplication() {
    // Qt allows one application object per process, so every test after the first reuses it.
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // be static too.
    static int argc = 1;
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    // Lives until the program ends; the windows under test are gone by then.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    setProgramTexts();
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change below, since setenv may invalidate the pointer
    // getenv gave. An unset variable leaves saved_ empty, which the destructor tells apart from
    // one set to "".
    if (const char* now = std::getenv(name))
        saved_ = now;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (saved_)
        setenv(name_.c_str(), saved_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

void WindowTest::SetUp() {
    ensureApplication();
    scratch = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(scratch->isValid());
    savedCwd_ = fs::current_path().string();
    fs::current_path(scratch->path().toStdString());
    // The trash QFile::moveToTrash uses is the home one only for a file on the same file system
    // as HOME, so HOME is here too.
    const std::string home = makeDir("home");
    env_.push_back(std::make_unique<ScopedEnv>("HOME", home));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", makeDir("home/.local/share")));
    // The window's log file goes here (made by the window when it first logs).
    env_.push_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", path("home/.local/state")));
    const std::string runtime = makeDir("runtime");
    // The XDG rules want the runtime folder open to its owner alone, and Qt checks this.
    fs::permissions(runtime, fs::perms::owner_all);
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime));
    if (const char* r = std::getenv("GLEANERY_REGISTRY")) {
        hadRegistry_ = true;
        savedRegistry_ = r;
    }
    hive = path("gleanery.reg");
    setenv("GLEANERY_REGISTRY", hive.c_str(), 1);
    boxes = std::make_unique<MessageRecorder>();
    // No test ever starts a browser.
    savedOpener_ = setDesktopOpener([](const QUrl&) {});
}

// Pumps events for up to ten seconds until the decode is over. The window may be freed by one of
// those events, hence the second test of the pointer inside the condition.
void WindowTest::settlePicture() {
    if (window) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window || !window->pictureDecoding(); }, 10000))
            << "the picture was never shown";
    }
}

// Waits first, so that a box raised while the picture settles is recorded before the caller looks.
MessageRecorder& WindowTest::seen() {
    settlePicture();
    return *boxes;
}

// Needs an open window: the wait tolerates none, the dereference does not.
PictureView& WindowTest::picture() {
    settlePicture();
    return *window->Image1;
}

void WindowTest::TearDown() {
    // A window the test already closed has cleared the pointer. One that survives its own close is
    // deleted here, while the recorder and the test's environment are still in place.
    if (window) {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete window.data();
    }
    boxes.reset();
    setDesktopOpener(savedOpener_);
    if (hadRegistry_)
        setenv("GLEANERY_REGISTRY", savedRegistry_.c_str(), 1);
    else
        unsetenv("GLEANERY_REGISTRY");
    // Leave the scratch folder before it is removed. The order in which env_ is emptied does not
    // matter, as each entry holds a different variable.
    fs::current_path(savedCwd_);
    env_.clear();
    // A hive a test made read-only must still go with the folder.
    std::error_code ec;
    // The error code is ignored because a test may never have created the hive.
    fs::permissions(hive, fs::perms::owner_read | fs::perms::owner_write, ec);
    scratch.reset();
}

// Close an earlier window first: the pointer is overwritten, and TearDown reaches just the latest
// one.
TfrmWebsite& WindowTest::openWindow() {
    window = new TfrmWebsite;
    return *window;
}

void WindowTest::closeWindow() {
    ASSERT_TRUE(window);
    window->close();
    // processEvents() does not carry out deferred deletes, so the event is sent explicitly;
    // afterwards the pointer tells whether the window went.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string WindowTest::path(const std::string& name) const {
    return (fs::path(scratch->path().toStdString()) / name).string();
}

std::string WindowTest::makeDir(const std::string& name) const {
    const std::string dir = path(name);
    // Makes missing parents as well and accepts a folder that exists, so "home/.local/share" works
    // in one call.
    fs::create_directories(dir);
    return dir;
}

std::string WindowTest::trash() const {
    // Follows from XDG_DATA_HOME as set in SetUp; the two must change together.
    return path("home/.local/share/Trash");
}

std::string WindowTest::runtimeDir() const {
    return path("runtime");
}

void writePatternGif(const std::string& path, int width, int height,
                     const std::vector<GifColour>& palette,
                     const std::function<int(int x, int y)>& index) {
    // giflib wants a power of two colours.
    int colours = 2;
    // Five colours give 2, 4, then 8 entries; the three left over stay black.
    while (colours < static_cast<int>(palette.size()))
        colours *= 2;
    std::vector<GifColorType> map(static_cast<std::size_t>(colours), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size(); ++i)
        map[i] = GifColorType{palette[i].red, palette[i].green, palette[i].blue};
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        throw std::runtime_error("cannot write " + path);
    ColorMapObject* colourMap = GifMakeMapObject(colours, map.data());
    EGifPutScreenDesc(gif, width, height, 8, 0, colourMap);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(index(x, y));
        EGifPutLine(gif, row.data(), width);
    }
    // giflib took its own copy with the screen description, so this one is ours to free.
    GifFreeMapObject(colourMap);
    EGifCloseFile(gif, &error);
}

std::string jpegBytes(int width, int height, std::uint8_t red, std::uint8_t green,
                      std::uint8_t blue, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer, and out and size are final only after jpeg_finish_compress;
    // the caller frees it.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Three bytes a pixel: at width 6 the row has 18, and pixel 2 fills bytes 6 to 8. One row
    // serves the whole picture, which is a single colour.
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[x * 3] = red;
        row[x * 3 + 1] = green;
        row[x * 3 + 2] = blue;
    }
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

void writeJpeg(const std::string& path, int width, int height, std::uint8_t red, std::uint8_t green,
               std::uint8_t blue, int quality) {
    std::ofstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot write " + path);
    file << jpegBytes(width, height, red, green, blue, quality);
}

void writeGif(const std::string& path, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        throw std::runtime_error("cannot write " + path);
    // The picture is 2 x 2 and all index 0, the colour asked for; black is there to make up the
    // two entries.
    GifColorType colours[2] = {{red, green, blue}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, 2, 2, 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, 2, 2, false, nullptr);
    GifPixelType row[2] = {0, 0};
    EGifPutLine(gif, row, 2);
    EGifPutLine(gif, row, 2);
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

void GalleryWindowTest::SetUp() {
    // Comes first, since makeDir needs the scratch folder and the window must start with the
    // test's settings.
    WindowTest::SetUp();
    incoming = makeDir("incoming");
    xfer = makeDir("xfer");
    TfrmWebsite& w = openWindow();
    w.incomingDir->setText(QString::fromStdString(incoming));
    w.xferDir->setText(QString::fromStdString(xfer));
    w.show();
    // Key presses and focus need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}
