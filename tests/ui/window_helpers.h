// What the window tests share: the application on the offscreen platform, a scratch folder
// with its own settings hive, the real main window, and small pictures written with libjpeg.
#pragma once

#include "site_crawl.h"
#include "website.h"

#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MessageRecorder;
class PictureView;

// The one QApplication of a test program (created on first use, offscreen).
void ensureApplication();

// Sets (or, with no value, unsets) an environment variable for its lifetime; puts back what
// was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// A scratch folder made the current directory, with GLEANERY_REGISTRY pointing at a hive file
// inside it (not created), and message boxes answered by a recorder. HOME, XDG_DATA_HOME (so
// the trash), XDG_STATE_HOME (the log file; not created) and XDG_RUNTIME_DIR (the redirect
// page) are folders inside it too, all on one file system. Everything is put back when it
// ends.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the real window (its FormCreate loads the settings from the hive).
    TfrmWebsite& openWindow();
    // Closes it as the close button does; the window frees itself.
    void closeWindow();

    std::string path(const std::string& name) const; // inside the scratch folder
    std::string makeDir(const std::string& name) const;
    // $XDG_DATA_HOME/Trash: files/ holds what was trashed, info/ a .trashinfo for each.
    std::string trash() const;
    std::string runtimeDir() const;
    // Waits (bounded) until the picture asked for has been decoded and shown, or its failure
    // boxed: the window decodes off its thread.
    void settlePicture();
    // The boxes and the picture view, once settled.
    MessageRecorder& seen();
    PictureView& picture();

    std::unique_ptr<QTemporaryDir> scratch;
    std::string hive;
    std::unique_ptr<MessageRecorder> boxes;
    QPointer<TfrmWebsite> window;

private:
    std::string savedCwd_;
    std::string savedRegistry_;
    bool hadRegistry_ = false;
    DesktopOpener savedOpener_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// The real window on screen with fresh incoming and transfer folders in its boxes.
class GalleryWindowTest : public WindowTest {
protected:
    void SetUp() override;

    std::string incoming;
    std::string xfer;
};

// A GIF of the given size whose pixel (x, y) is palette[index(x, y)] (up to 256 colours),
// written with giflib: exact pixels, unlike a JPEG's.
struct GifColour {
    std::uint8_t red, green, blue;
};
void writePatternGif(const std::string& path, int width, int height,
                     const std::vector<GifColour>& palette,
                     const std::function<int(int x, int y)>& index);

// A baseline JPEG of the given size filled with one colour, as bytes.
std::string jpegBytes(int width, int height, std::uint8_t red, std::uint8_t green,
                      std::uint8_t blue, int quality = 90);
// Writes a baseline JPEG of the given size filled with one colour.
void writeJpeg(const std::string& path, int width, int height, std::uint8_t red, std::uint8_t green,
               std::uint8_t blue, int quality = 90);
// Writes a tiny GIF with giflib: a 2 x 2 picture, every pixel the given colour.
void writeGif(const std::string& path, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);
bool fileExists(const std::string& path);
