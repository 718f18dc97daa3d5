// The freedesktop thumbnail cache: names, folders and modes, the text chunks, a thumbnail
// another viewer made served as it is while fresh and made anew when stale, JPEGs through
// libjpeg's scaled decoding and other pictures through the library.
#include "window_helpers.h"

#include "temp_dir.h"
#include "thumbnail_cache.h"


#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {
namespace fs = std::filesystem;

class Thumbnails : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path() + "/cache";
        pictures = dir.path() + "/my pictures";
        fs::create_directories(pictures);
    }
    unsigned modeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    TempDir dir;
    std::string root, pictures;
    ScopedEnv cache{"XDG_CACHE_HOME", dir.path() + "/cache"};
};

// The freedesktop.org thumbnail standard's own example of a name.
TEST_F(Thumbnails, NamesAreTheMd5OfTheFileUri) {
    EXPECT_EQ(thumbnails::fileUri("/home/jens/photos/me.png"), "file:///home/jens/photos/me.png");
    EXPECT_EQ(thumbnails::thumbnailPath("/home/jens/photos/me.png", 128),
              root + "/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png");
    EXPECT_EQ(thumbnails::thumbnailPath("/home/jens/photos/me.png", 256),
              root + "/thumbnails/large/c6ee772d9e49320e97ec29a7eb5b1697.png");
    EXPECT_EQ(thumbnails::fileUri("/a b/caf\xC3\xA9.jpg"), "file:///a%20b/caf%C3%A9.jpg");
}

TEST_F(Thumbnails, AMadeThumbnailIsStoredAsTheSpecificationSays) {
    const std::string photo = pictures + "/photo.jpg";
    writeJpeg(photo, 1000, 600, 20, 40, 200);
    const QImage made = thumbnails::thumbnail(photo, thumbnails::normalSize);
    EXPECT_EQ(made.size(), QSize(128, 76));
    const std::string stored = thumbnails::thumbnailPath(photo, thumbnails::normalSize);
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_EQ(modeOf(root + "/thumbnails"), 0700u);
    EXPECT_EQ(modeOf(root + "/thumbnails/normal"), 0700u);
    EXPECT_EQ(modeOf(stored), 0600u);
    const QImage read(QString::fromStdString(stored));
    EXPECT_EQ(read.text("Thumb::URI").toStdString(), thumbnails::fileUri(photo));
    struct stat st {};
    ::stat(photo.c_str(), &st);
    EXPECT_EQ(read.text("Thumb::MTime"), QString::number(st.st_mtim.tv_sec));
    EXPECT_EQ(read.size(), QSize(128, 76));
    const QRgb middle = read.pixel(64, 38);
    EXPECT_NEAR(qBlue(middle), 200, 10);
    EXPECT_NEAR(qRed(middle), 20, 10);
    // Nothing else left in the folder (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/thumbnails/normal"),
                            fs::directory_iterator()),
              1);

    // Large, and a picture smaller than the thumbnail is not enlarged; a GIF through the library.
    EXPECT_EQ(thumbnails::thumbnail(photo, thumbnails::largeSize).size(), QSize(256, 153));
    const std::string small = pictures + "/small.gif";
    writeGif(small, 9, 9, 9);
    const QImage gif = thumbnails::thumbnail(small, thumbnails::normalSize);
    EXPECT_EQ(gif.size(), QSize(2, 2));
    EXPECT_EQ(gif.pixel(0, 0), qRgb(9, 9, 9));
}

// Another viewer's thumbnail is taken while its Thumb::MTime is the picture's, and made anew
// (from the picture) once it is not.
TEST_F(Thumbnails, AFreshThumbnailIsServedAndAStaleOneRemade) {
    const std::string photo = pictures + "/photo.jpg";
    writeJpeg(photo, 300, 300, 0, 0, 250);
    struct stat st {};
    ::stat(photo.c_str(), &st);
    const std::string stored = thumbnails::thumbnailPath(photo, thumbnails::normalSize);
    fs::create_directories(fs::path(stored).parent_path());
    const auto plant = [&](long long mtime) {
        QImage other(128, 128, QImage::Format_RGB32);
        other.fill(qRgb(250, 0, 0));
        other.setText("Thumb::URI", QString::fromStdString(thumbnails::fileUri(photo)));
        other.setText("Thumb::MTime", QString::number(mtime));
        ASSERT_TRUE(other.save(QString::fromStdString(stored), "png"));
    };
    plant(st.st_mtim.tv_sec);
    EXPECT_EQ(thumbnails::thumbnail(photo, 128).pixel(5, 5), qRgb(250, 0, 0)) << "served as is";
    plant(st.st_mtim.tv_sec - 10);
    EXPECT_TRUE(thumbnails::cached(photo, 128).isNull());
    const QImage remade = thumbnails::thumbnail(photo, 128);
    EXPECT_NEAR(qBlue(remade.pixel(5, 5)), 250, 10);
    EXPECT_NEAR(qBlue(QImage(QString::fromStdString(stored)).pixel(5, 5)), 250, 10);
}

TEST_F(Thumbnails, WhatIsNoPictureGivesNoneAndStoresNothing) {
    writeText(pictures + "/notes.jpg", "just words");
    writeText(pictures + "/cut.jpg", jpegBytes(400, 300, 1, 2, 3).substr(0, 4));
    for (const char* name : {"notes.jpg", "cut.jpg", "missing.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(thumbnails::thumbnail(pictures + "/" + name, 128).isNull());
    }
    EXPECT_FALSE(fs::exists(root + "/thumbnails/normal") &&
                 !fs::is_empty(root + "/thumbnails/normal"));
}
} // namespace
