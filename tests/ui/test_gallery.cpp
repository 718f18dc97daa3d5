// The gallery on real files: showing pictures through the library, the move and delete keys
// and buttons with their error boxes, move all, delete all (to the trash, or for good where
// there is none), the reload and full screen.
#include "window_helpers.h"

#include "message_recorder.h"
#include "gallery_model.h"
#include "picture_view.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Gallery : public GalleryWindowTest {
protected:
    TfrmWebsite& w() { return *window; }
    std::string in(const std::string& name) const { return incoming + "/" + name; }
    std::string out(const std::string& name) const { return xfer + "/" + name; }

    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (int i = 0; i < w().imageList->count(); ++i)
            names.push_back(w().imageList->item(i)->text().toStdString());
        return names;
    }
    std::string selected() {
        QListWidgetItem* item = w().imageList->currentItem();
        return item ? item->text().toStdString() : std::string();
    }
    // Lists names as the crawl does, without showing anything.
    void list(const std::vector<std::string>& names) {
        for (const std::string& n : names)
            w().gallery().append(n);
    }
    void clickEntry(int row) {
        QListWidget* l = w().imageList;
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {},
                          l->visualItemRect(l->item(row)).center());
    }
    void key(char c) {
        w().imageList->setFocus();
        QTest::keyClick(w().imageList, c);
    }
    QSize shownSize() { return picture().pictureSize(); }
    QRgb shownPixel() { return picture().image().pixel(0, 0); }
};

// A JPEG of one colour decodes to nearly that colour.
bool near(QRgb pixel, int r, int g, int b) {
    // Each channel may be off by at most 7: for a wanted 200, 193 to 207 pass and 192 or 208 fail.
    return std::abs(qRed(pixel) - r) < 8 && std::abs(qGreen(pixel) - g) < 8 &&
           std::abs(qBlue(pixel) - b) < 8;
}

TEST_F(Gallery, AClickShowsThePictureAndTheViewOwnsOneHandleAtATime) {
    writeJpeg(in("a.jpg"), 8, 6, 200, 30, 40);
    writeGif(in("b.gif"), 10, 220, 30);
    w().btnDisplay->click();
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.jpg", "b.gif"}));
    EXPECT_EQ(selected(), "a.jpg");
    EXPECT_EQ(shownSize(), QSize(8, 6));
    EXPECT_TRUE(near(shownPixel(), 200, 30, 40));
    EXPECT_EQ(picture().size(), QSize(8, 6)) << "the view sizes itself to the picture";
    const QImage painted = picture().grab().toImage();
    EXPECT_TRUE(near(painted.pixel(7, 5), 200, 30, 40)) << "what the view paints";
    HBITMAP first = picture().bitmap();
    ASSERT_NE(first, nullptr);

    clickEntry(1);
    EXPECT_EQ(shownSize(), QSize(2, 2));
    EXPECT_EQ(shownPixel(), qRgb(10, 220, 30));
    BITMAP info;
    EXPECT_EQ(GetObjectA(first, sizeof info, &info), 0) << "the previous handle was deleted";

    // Moving the selection with the keyboard shows the picture too.
    QTest::keyClick(w().imageList, Qt::Key_Up);
    EXPECT_EQ(selected(), "a.jpg");
    EXPECT_EQ(shownSize(), QSize(8, 6));
    EXPECT_TRUE(seen().shown().empty());
}

TEST_F(Gallery, ALargePictureScrolls) {
    writeJpeg(in("big.jpg"), 1600, 1200, 90, 90, 200);
    w().btnDisplay->click();
    EXPECT_EQ(shownSize(), QSize(1600, 1200));
    QWidget* canvas = w().ScrollBox1->widget();
    // The canvas is 5 pixels larger than the picture each way: 1600 + 5 by 1200 + 5. The scroll
    // bar has a range only because this is wider than the visible part.
    EXPECT_EQ(canvas->size(), QSize(1605, 1205));
    EXPECT_GT(w().ScrollBox1->horizontalScrollBar()->maximum(), 0);
}

TEST_F(Gallery, AFileThatIsNoPictureIsReportedAndLoggedAndTheLastPictureStays) {
    writeGif(in("a.gif"), 1, 2, 3);
    writeText(in("notes.jpg"), "just some words");
    w().btnDisplay->click();
    HBITMAP shown = picture().bitmap();
    ASSERT_NE(shown, nullptr);

    clickEntry(1);
    ASSERT_EQ(seen().shown().size(), 1u);
    const MessageBoxRequest& box = seen().shown()[0];
    EXPECT_EQ(box.text, "Tried to display but can't:  Unknown File Type");
    EXPECT_EQ(box.kind, mtCustom) << "a plain box";
    EXPECT_EQ(w().textLog->toPlainText(), "Tried to display but can't:  Unknown File Type");
    EXPECT_EQ(picture().bitmap(), shown);
    EXPECT_EQ(shownPixel(), qRgb(1, 2, 3));

    // A file gone from the disk is the library's open failure.
    fs::remove(in("a.gif"));
    clickEntry(0);
    ASSERT_EQ(seen().shown().size(), 2u);
    EXPECT_EQ(seen().shown()[1].text, "Tried to display but can't:  Unable to Open Input File");
}

// One key and what it must do to the selected picture.
struct KeyCase {
    char key;
    enum { Delete, Move, Nothing } action;
};

// GoogleTest finds this overload by the parameter's type and uses it in its messages. The key is
// printed as a number because '\b' has no readable form.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << "key " << static_cast<int>(c.key);
}

// Gallery is not a parameterised fixture, so the parameter interface is added beside it for TEST_P
// and GetParam().
class GalleryKeys : public Gallery, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GalleryKeys, KeyActsOnTheSelectedPicture) {
    writeGif(in("x.gif"), 10, 10, 10);
    writeGif(in("y.gif"), 20, 20, 20);
    w().btnDisplay->click();
    ASSERT_EQ(selected(), "x.gif");
    key(GetParam().key);
    switch (GetParam().action) {
    case KeyCase::Delete:
        EXPECT_FALSE(fileExists(in("x.gif")));
        EXPECT_FALSE(fileExists(out("x.gif")));
        EXPECT_TRUE(fileExists(trash() + "/files/x.gif"));
        break;
    case KeyCase::Move:
        EXPECT_FALSE(fileExists(in("x.gif")));
        EXPECT_TRUE(fileExists(out("x.gif")));
        break;
    case KeyCase::Nothing:
        EXPECT_TRUE(fileExists(in("x.gif")));
        EXPECT_EQ(entries().size(), 2u);
        return;
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"y.gif"});
    EXPECT_EQ(selected(), "y.gif");
    EXPECT_EQ(shownPixel(), qRgb(20, 20, 20)) << "the next picture is shown";
    EXPECT_TRUE(seen().shown().empty());
}

// The names come from character codes because a test name may hold only letters, digits and
// underscores, which rules out '.' and '\b'. Codes also keep the cases apart: 'D' becomes Char68
// and 'd' Char100.
INSTANTIATE_TEST_SUITE_P(
    Gallery, GalleryKeys,
    ::testing::Values(KeyCase{'2', KeyCase::Delete}, KeyCase{'.', KeyCase::Delete},
                      KeyCase{'\b', KeyCase::Delete}, KeyCase{'D', KeyCase::Delete},
                      KeyCase{'d', KeyCase::Delete}, KeyCase{'m', KeyCase::Move},
                      KeyCase{'M', KeyCase::Move}, KeyCase{'1', KeyCase::Move},
                      KeyCase{'x', KeyCase::Nothing}, KeyCase{'3', KeyCase::Nothing}),
    [](const auto& info) { return "Char" + std::to_string(static_cast<int>(info.param.key)); });

TEST_F(Gallery, TheTwoSinglePictureButtonsMoveAndDelete) {
    writeGif(in("a.gif"), 1, 1, 1);
    writeGif(in("b.gif"), 2, 2, 2);
    writeGif(in("c.gif"), 3, 3, 3);
    w().btnDisplay->click();
    // No row is chosen between the two clicks. Moving a.gif makes b.gif the current entry, and
    // that is what Button4 then deletes.
    w().Button2->click();
    EXPECT_TRUE(fileExists(out("a.gif")));
    w().Button4->click();
    EXPECT_FALSE(fileExists(in("b.gif")));
    EXPECT_FALSE(fileExists(out("b.gif")));
    EXPECT_EQ(entries(), std::vector<std::string>{"c.gif"});
}

TEST_F(Gallery, AMovedPictureTakesTheFirstFreeSuffix) {
    struct Case {
        const char* name;
        std::vector<const char*> taken;
        const char* stored;
    };
    const Case cases[] = {
        {"sunset.jpg", {"sunset.jpg", "sunset-1.jpg"}, "sunset-2.jpg"},
        {"sky.gif", {"sky.gif", "sky-2.gif"}, "sky-1.gif"},
        {"photo.jpeg", {"photo.jpeg"}, "photo.-1jpeg"}, // four characters from the end
        {"new.jpg", {}, "new.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeGif(in(c.name), 5, 6, 7);
        for (const char* t : c.taken)
            writeText(out(t), "kept");
        w().gallery().clear();
        list({c.name});
        w().imageList->setCurrentRow(0);
        key('m');
        EXPECT_TRUE(seen().shown().empty());
        EXPECT_TRUE(fileExists(out(c.stored)));
        EXPECT_NE(readText(out(c.stored)), "kept");
        for (const char* t : c.taken)
            EXPECT_EQ(readText(out(t)), "kept") << t;
        EXPECT_TRUE(entries().empty());
        EXPECT_EQ(picture().bitmap(), nullptr) << "an empty list clears the view";
    }
}

TEST_F(Gallery, MoveFailuresShowTheirBoxAndKeepTheEntry) {
    writeGif(in("full.gif"), 1, 1, 1);
    writeText(out("full.gif"), "kept");
    for (int n = 1; n <= 99; ++n)
        writeText(out("full-" + std::to_string(n) + ".gif"), "kept");
    list({"full.gif", "gone.gif", "nodir.gif"});
    writeGif(in("nodir.gif"), 1, 1, 1);

    struct Case {
        int row;
        const char* xferText;
        const char* box;
    };
    const Case cases[] = {
        {0, nullptr, "Move failed:  file exists with suffixes 1-99!"},
        {1, nullptr, "Move failed -- disk error."},           // the picture file is gone
        {2, "/no/such/folder", "Move failed -- disk error."}, // the transfer folder is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        seen().clear();
        if (c.xferText)
            w().xferDir->setText(c.xferText);
        w().imageList->setCurrentRow(c.row);
        w().Button2->click();
        ASSERT_EQ(seen().shown().size(), 1u);
        EXPECT_EQ(seen().shown()[0].text, c.box);
        EXPECT_EQ(seen().shown()[0].kind, mtError);
        EXPECT_EQ(entries().size(), 3u);
    }
    EXPECT_TRUE(fileExists(in("full.gif")));
    EXPECT_TRUE(fileExists(in("nodir.gif")));
}

TEST_F(Gallery, MovingToAnotherFileSystemCopiesThenRemovesTheSource) {
    std::error_code ec;
    const fs::path shm = "/dev/shm";
    if (!fs::is_directory(shm, ec) || fs::space(shm, ec).available < (1u << 20))
        GTEST_SKIP() << "no second file system to move to";
    QTemporaryDir other(QStringLiteral("/dev/shm/gleanery-move-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    writeJpeg(in("far.jpg"), 4, 4, 1, 2, 3);
    const std::string bytes = readText(in("far.jpg"));
    w().xferDir->setText(other.path());
    w().btnDisplay->click();
    key('m');
    EXPECT_TRUE(seen().shown().empty());
    EXPECT_FALSE(fileExists(in("far.jpg")));
    EXPECT_EQ(readText(other.path().toStdString() + "/far.jpg"), bytes);
    EXPECT_TRUE(entries().empty());
}

TEST_F(Gallery, DeletingSelectsTheNextOrTheNewLastAndTheOnlyOneClearsTheView) {
    for (const char* n : {"a.gif", "b.gif", "c.gif"})
        writeGif(in(n), 9, 9, 9);
    w().btnDisplay->click();
    w().imageList->setCurrentRow(2);
    key('d');
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.gif", "b.gif"}));
    EXPECT_EQ(selected(), "b.gif") << "the new last entry";
    w().imageList->setCurrentRow(0);
    key('d');
    EXPECT_EQ(selected(), "b.gif");
    ASSERT_NE(picture().bitmap(), nullptr);
    key('d');
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(picture().bitmap(), nullptr);
    EXPECT_TRUE(picture().image().isNull());
    EXPECT_TRUE(seen().shown().empty());
}

TEST_F(Gallery, DeletingAVanishedFileShowsDeleteFailedAndRemovesTheEntry) {
    writeGif(in("here.gif"), 4, 4, 4);
    list({"gone.gif", "here.gif"});
    w().imageList->setCurrentRow(0);
    key('d');
    ASSERT_EQ(seen().shown().size(), 1u);
    EXPECT_EQ(seen().shown()[0].text, "Delete failed.");
    EXPECT_EQ(seen().shown()[0].kind, mtError);
    EXPECT_EQ(entries(), std::vector<std::string>{"here.gif"});
    EXPECT_EQ(shownPixel(), qRgb(4, 4, 4));
    // A folder wearing a picture's name is not deleted either.
    fs::create_directory(in("folder.gif"));
    list({"folder.gif"});
    w().imageList->setCurrentRow(1);
    key('d');
    EXPECT_EQ(seen().shown().size(), 2u);
    EXPECT_TRUE(fs::is_directory(in("folder.gif")));
    EXPECT_FALSE(fileExists(trash() + "/files/folder.gif")) << "nor trashed";
    EXPECT_EQ(entries(), (std::vector<std::string>{"here.gif", "folder.gif"}))
        << "what is still there stays listed";
    EXPECT_EQ(selected(), "folder.gif");
}

TEST_F(Gallery, MoveAllStopsAtTheFirstFailureAfterOneBox) {
    for (const char* n : {"a.gif", "c.gif"})
        writeGif(in(n), 1, 1, 1);
    list({"a.gif", "b.gif", "c.gif"}); // b.gif has no file
    w().Button3->click();
    // The move of a.gif shows b.gif next, which is gone; then its own move fails, and the
    // run stops there.
    EXPECT_EQ(seen().texts(),
              (std::vector<QString>{"Tried to display but can't:  Unable to Open Input File",
                                    "Move failed -- disk error."}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"b.gif", "c.gif"}));
    EXPECT_TRUE(fileExists(out("a.gif")));
    EXPECT_TRUE(fileExists(in("c.gif")));

    w().gallery().forget(0);
    seen().clear();
    w().Button3->click();
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(fileExists(out("c.gif")));
    EXPECT_TRUE(seen().shown().empty());
}

TEST_F(Gallery, DeleteAllEmptiesTheListAndTheFolder) {
    for (const char* n : {"a.gif", "b.jpg", "c.gif"})
        writeGif(in(n), 1, 1, 1);
    list({"a.gif", "b.jpg", "c.gif", "gone.gif"});
    w().Button5->click();
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(picture().bitmap(), nullptr);
    EXPECT_TRUE(fs::is_empty(incoming));
    // Each pass shows the new first entry; only the missing file fails, to show and to delete.
    EXPECT_EQ(seen().texts(),
              (std::vector<QString>{"Tried to display but can't:  Unable to Open Input File",
                                    "Delete failed."}));
}

// The trash under $XDG_DATA_HOME (the fixture's, on the pictures' file system): each picture in
// files/ with its .trashinfo in info/ telling where it came from.
class GalleryTrash : public Gallery {
protected:
    // With the error code a missing folder gives an empty list instead of an exception. The names
    // are sorted because a directory is read in no particular order.
    std::vector<std::string> names(const std::string& folder) {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // name is looked up unchanged in the trash, so this suits pictures whose name was still free
    // there. A failed ASSERT leaves only this function; the calling test goes on.
    void expectTrashed(const std::string& name, const std::string& bytes) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fileExists(in(name)));
        EXPECT_EQ(readText(trash() + "/files/" + name), bytes);
        // Three lines are needed: the header, the path and the date. A newline at the end of the
        // file adds an empty fourth piece, which is why more than three are accepted.
        const QStringList info =
            QString::fromStdString(readText(trash() + "/info/" + name + ".trashinfo")).split('\n');
        ASSERT_GE(info.size(), 3) << info.join('\n').toStdString();
        EXPECT_EQ(info[0], "[Trash Info]");
        // Percent-encoded as the format wants it (Qt 6.4 writes the plain path; both decode).
        ASSERT_TRUE(info[1].startsWith("Path="));
        // mid(5) skips "Path=". Decoding turns "a%20b.jpg" into "a b.jpg" and leaves an already
        // plain "a b.jpg" alone, so one check serves both forms.
        EXPECT_EQ(QUrl::fromPercentEncoding(info[1].mid(5).toUtf8()).toStdString(), in(name));
        EXPECT_TRUE(info[2].startsWith("DeletionDate="));
    }
};

TEST_F(GalleryTrash, DeleteMovesThePictureToTheTrashAndTheListGoesOnAsBefore) {
    writeJpeg(in("a b.jpg"), 4, 4, 1, 2, 3);
    writeGif(in("c.gif"), 4, 4, 4);
    writeGif(in("d.gif"), 5, 5, 5);
    const std::string bytes = readText(in("a b.jpg"));
    w().btnDisplay->click();
    key('d');
    expectTrashed("a b.jpg", bytes);
    EXPECT_EQ(entries(), (std::vector<std::string>{"c.gif", "d.gif"}));
    EXPECT_EQ(selected(), "c.gif");
    EXPECT_EQ(shownPixel(), qRgb(4, 4, 4));
    w().Button4->click();
    expectTrashed("c.gif", std::string(readText(trash() + "/files/c.gif")));
    EXPECT_EQ(entries(), std::vector<std::string>{"d.gif"});

    // A second picture of a name already in the trash keeps the first one there.
    writeGif(in("c.gif"), 6, 6, 6);
    const std::string second = readText(in("c.gif"));
    list({"c.gif"});
    w().imageList->setCurrentRow(1);
    key('d');
    EXPECT_FALSE(fileExists(in("c.gif")));
    EXPECT_EQ(names(trash() + "/files").size(), 3u);
    EXPECT_EQ(names(trash() + "/info").size(), 3u);
    bool kept = false;
    for (const std::string& n : names(trash() + "/files"))
        kept = kept || readText(trash() + "/files/" + n) == second;
    EXPECT_TRUE(kept);
    EXPECT_TRUE(seen().shown().empty());
}

TEST_F(GalleryTrash, DeleteAllMovesEveryPictureToTheTrash) {
    for (const char* n : {"a.gif", "b.jpg", "c.gif"})
        writeGif(in(n), 1, 1, 1);
    const std::string bytes = readText(in("a.gif"));
    list({"a.gif", "b.jpg", "c.gif", "gone.gif"});
    w().Button5->click();
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(picture().bitmap(), nullptr);
    EXPECT_TRUE(fs::is_empty(incoming));
    for (const char* n : {"a.gif", "b.jpg", "c.gif"})
        expectTrashed(n, bytes);
    EXPECT_EQ(names(trash() + "/files"), (std::vector<std::string>{"a.gif", "b.jpg", "c.gif"}));
    // The boxes as before: only the missing file fails, to show and to delete.
    EXPECT_EQ(seen().texts(),
              (std::vector<QString>{"Tried to display but can't:  Unable to Open Input File",
                                    "Delete failed."}));
}

// A missing trash is made when a picture goes there, and the data home above it too: each
// folder for the user alone, as the trash and base directory rules want.
TEST_F(GalleryTrash, AMissingTrashIsMadeWithItsDataHome) {
    const std::string home = path("no/such/folder");
    const ScopedEnv data("XDG_DATA_HOME", home);
    writeGif(in("x.gif"), 1, 1, 1);
    const std::string bytes = readText(in("x.gif"));
    w().btnDisplay->click();
    key('d');
    EXPECT_TRUE(seen().shown().empty());
    EXPECT_FALSE(fileExists(in("x.gif")));
    EXPECT_EQ(readText(home + "/Trash/files/x.gif"), bytes);
    EXPECT_TRUE(fileExists(home + "/Trash/info/x.gif.trashinfo"));
    for (const std::string& folder : {path("no"), path("no/such"), home, home + "/Trash",
                                      home + "/Trash/files", home + "/Trash/info"})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
}

// Where no trash can be had, nothing is deleted for good unasked: a box asks, No keeps the
// picture and its entry, Yes deletes it; Delete All asks once for all of its pictures. Nothing
// is left in the current directory either.
TEST_F(GalleryTrash, WithoutATrashABoxAsksBeforeDeletingForGood) {
    writeText(path("a-file"), "");
    struct Case {
        const char* name;
        std::function<std::string()> dataHome; // prepares and names XDG_DATA_HOME
    };
    const Case cases[] = {
        {"data home is a file", [&] { return path("a-file"); }},
        {"Trash is a file",
         [&] {
             const std::string home = makeDir("data1");
             writeText(home + "/Trash", "");
             return home;
         }},
        {"Trash/files is a file",
         [&] {
             const std::string home = makeDir("data2");
             fs::create_directories(home + "/Trash/info");
             writeText(home + "/Trash/files", "");
             return home;
         }},
    };
    const QString one = "There is no trash for this picture. Delete it for good?";
    const QString all = "There is no trash for these pictures. Delete them for good?";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv data("XDG_DATA_HOME", c.dataHome());
        for (const char* n : {"x.gif", "y.gif", "z.gif"})
            writeGif(in(n), 2, 2, 2);
        w().btnDisplay->click();
        seen().clear();
        boxes->answer(mrNo);
        key('d');
        EXPECT_TRUE(fileExists(in("x.gif")));
        EXPECT_EQ(entries(), (std::vector<std::string>{"x.gif", "y.gif", "z.gif"}));
        boxes->answer(mrYes);
        key('d');
        EXPECT_FALSE(fileExists(in("x.gif")));
        EXPECT_EQ(entries(), (std::vector<std::string>{"y.gif", "z.gif"}));
        EXPECT_EQ(seen().texts(), (std::vector<QString>{one, one}));
        ASSERT_EQ(seen().shown().size(), 2u);
        EXPECT_EQ(seen().shown()[0].kind, mtConfirmation);
        EXPECT_EQ(seen().shown()[0].buttons, (TMsgDlgButtons{mbYes, mbNo}));

        seen().clear();
        boxes->answer(mrNo);
        w().Button5->click();
        EXPECT_EQ(entries(), (std::vector<std::string>{"y.gif", "z.gif"}));
        boxes->answer(mrYes);
        w().Button5->click();
        EXPECT_TRUE(entries().empty());
        EXPECT_TRUE(fs::is_empty(incoming));
        EXPECT_EQ(seen().texts(), (std::vector<QString>{all, all}));
        EXPECT_FALSE(fileExists(path("files")));
        EXPECT_FALSE(fileExists(path("info")));
        EXPECT_FALSE(fileExists(trash())) << "not the fixture's trash either";
        // Nothing deleted for good comes back.
        w().Undo1->trigger();
        EXPECT_TRUE(entries().empty());
    }
}

TEST_F(Gallery, TheReloadListsOnlyJpgAndGifNamesSortedByName) {
    for (const char* n : {"Zed.jpg", "apple.GIF", "mid.JPG", "b.png", "c.bmp", "d.jpeg", "e.jpgx"})
        writeGif(in(n), 7, 7, 7);
    fs::create_directory(in("folder.jpg"));
    list({"stale.gif"});
    w().ShowAllGraphicsInIncomingDirectory1->trigger();
    EXPECT_EQ(entries(), (std::vector<std::string>{"apple.GIF", "mid.JPG", "Zed.jpg"}));
    EXPECT_EQ(selected(), "apple.GIF");
    EXPECT_EQ(shownPixel(), qRgb(7, 7, 7));
    EXPECT_TRUE(seen().shown().empty());
}

// "Also collect .jpeg and .png" widens the reload while it is checked, read at each reload;
// the endings in any letter case, and nothing that merely starts like one.
TEST_F(Gallery, AlsoCollectJpegAndPngWidensTheReloadWhileItIsChecked) {
    for (const char* n : {"a.jpg", "b.GIF", "c.jpeg", "d.JPE", "e.png", "f.PnG", "g.bmp", "h.jpegx",
                          "i.png.txt", "jpeg", "k.pn"})
        writeGif(in(n), 7, 7, 7);
    fs::create_directory(in("folder.png"));
    const std::vector<std::string> jpgAndGif = {"a.jpg", "b.GIF"};
    const std::vector<std::string> more = {"a.jpg", "b.GIF", "c.jpeg", "d.JPE", "e.png", "f.PnG"};
    const struct {
        bool checked;
        const std::vector<std::string>& listed;
    } steps[] = {{false, jpgAndGif}, {true, more}, {false, jpgAndGif}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.checked ? "checked" : "unchecked");
        w().chkMoreTypes->setChecked(step.checked);
        w().btnDisplay->click();
        EXPECT_EQ(entries(), step.listed);
    }
    EXPECT_TRUE(seen().shown().empty());

    // What it lists is the gallery's like any other picture: Move All takes every one.
    w().chkMoreTypes->setChecked(true);
    w().btnDisplay->click();
    w().Button3->click();
    EXPECT_TRUE(entries().empty());
    for (const std::string& n : more)
        EXPECT_TRUE(fileExists(out(n))) << n;
    EXPECT_TRUE(fileExists(in("g.bmp")));
    EXPECT_TRUE(seen().shown().empty());
}

// The picture view reads the further types through the library, by their content.
TEST_F(Gallery, APngAndAJpegNamedJpegAreShown) {
    QImage png(3, 2, QImage::Format_RGB32);
    png.fill(qRgb(12, 200, 99));
    ASSERT_TRUE(png.save(QString::fromStdString(in("green.png")), "PNG"));
    writeJpeg(in("red.jpeg"), 5, 4, 220, 20, 20);
    w().chkMoreTypes->setChecked(true);
    w().btnDisplay->click();
    ASSERT_EQ(entries(), (std::vector<std::string>{"green.png", "red.jpeg"}));
    EXPECT_EQ(shownSize(), QSize(3, 2));
    EXPECT_EQ(shownPixel(), qRgb(12, 200, 99));
    clickEntry(1);
    EXPECT_EQ(shownSize(), QSize(5, 4));
    EXPECT_TRUE(near(shownPixel(), 220, 20, 20));
    EXPECT_TRUE(seen().shown().empty());
}

// A hidden file (a download the crawl is still writing, ".name.jpg.part", or anything else
// whose name begins with ".") is never listed, by the reload with either mask or by the
// crawl's listing, so Move All and Delete All never touch one.
TEST_F(Gallery, AHiddenFileIsNeverListedMovedOrDeleted) {
    const std::vector<std::string> hidden = {".a.jpg.part", ".b.jpg",   ".C.GIF",
                                             ".d.png",      "..e.jpeg", ".jpg"};
    for (const std::string& n : hidden)
        writeGif(in(n), 1, 1, 1);
    const std::string bytes = readText(in(".b.jpg"));
    for (const bool more : {false, true}) {
        SCOPED_TRACE(more ? "with .jpeg and .png" : ".jpg and .gif");
        w().chkMoreTypes->setChecked(more);
        writeGif(in("v.jpg"), 2, 2, 2);
        writeGif(in("w.png"), 3, 3, 3);
        w().btnDisplay->click();
        const std::vector<std::string> visible =
            more ? std::vector<std::string>{"v.jpg", "w.png"} : std::vector<std::string>{"v.jpg"};
        EXPECT_EQ(entries(), visible);
        for (const std::string& n : hidden)
            w().listPicture(n);
        EXPECT_EQ(entries(), visible) << "the crawl's listing takes no hidden name either";

        w().Button3->click();
        EXPECT_TRUE(entries().empty());
        EXPECT_TRUE(fileExists(out("v.jpg")));
        for (const std::string& n : hidden) {
            EXPECT_EQ(readText(in(n)), bytes) << n << " left where it was";
            EXPECT_FALSE(fileExists(out(n))) << n;
        }

        writeGif(in("v.jpg"), 2, 2, 2);
        w().btnDisplay->click();
        w().Button5->click();
        EXPECT_TRUE(entries().empty());
        EXPECT_FALSE(fileExists(in("v.jpg")));
        for (const std::string& n : hidden) {
            EXPECT_EQ(readText(in(n)), bytes) << n << " not deleted";
            EXPECT_FALSE(fileExists(trash() + "/files/" + n)) << n;
        }
        fs::remove(in("w.png"));
        fs::remove(out("v.jpg"));
        fs::remove(out("w.png"));
    }
    // An empty gallery shows nothing for a hidden name.
    ASSERT_EQ(picture().bitmap(), nullptr);
    w().listPicture(".b.jpg");
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(picture().bitmap(), nullptr);
    EXPECT_TRUE(seen().shown().empty());
}

TEST_F(Gallery, ReloadingAnEmptyFolderEmptiesTheListAndKeepsThePicture) {
    writeGif(in("only.gif"), 3, 3, 3);
    w().btnDisplay->click();
    HBITMAP shown = picture().bitmap();
    const std::string empty = makeDir("empty");
    w().incomingDir->setText(QString::fromStdString(empty));
    w().btnDisplay->click();
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(picture().bitmap(), shown);
}

TEST_F(Gallery, ReloadingAMissingFolderIsReportedAndKeepsTheList) {
    list({"kept.gif"});
    w().incomingDir->setText(QString::fromStdString(path("missing")));
    w().btnDisplay->click();
    ASSERT_EQ(seen().shown().size(), 1u);
    EXPECT_EQ(seen().shown()[0].kind, mtError);
    EXPECT_TRUE(seen().shown()[0].text.contains(QString::fromStdString(path("missing"))));
    EXPECT_EQ(entries(), std::vector<std::string>{"kept.gif"});
}

TEST_F(Gallery, WithNoEntrySelectedShowMoveAndDeleteDoNothing) {
    struct Case {
        const char* name;
        std::function<void(QListWidget*)> unselect;
    };
    const Case cases[] = {
        {"no current entry", [](QListWidget* l) { l->setCurrentRow(-1); }},
        // Ctrl+click takes the selection off the entry; it stays the current one.
        {"current entry deselected",
         [](QListWidget* l) {
             l->setCurrentRow(0);
             QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ControlModifier,
                               l->visualItemRect(l->item(0)).center());
             ASSERT_EQ(l->currentRow(), 0);
             ASSERT_TRUE(l->selectedItems().isEmpty());
         }},
    };
    writeGif(in("a.gif"), 1, 1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w().gallery().clear();
        list({"a.gif"});
        c.unselect(w().imageList);
        w().imageListClick();
        w().Button2->click();
        w().Button4->click();
        key('d');
        key('m');
        EXPECT_TRUE(seen().shown().empty());
        EXPECT_EQ(entries(), std::vector<std::string>{"a.gif"});
        EXPECT_TRUE(fileExists(in("a.gif")));
        EXPECT_FALSE(fileExists(out("a.gif")));
        EXPECT_EQ(picture().bitmap(), nullptr);
    }
}

TEST_F(Gallery, FullScreenHidesAndShowsTheTabsWithItsCheckMark) {
    writeGif(in("a.gif"), 1, 1, 1);
    QWidget* window = &w();
    window->activateWindow();
    // Keyboard shortcuts work only in an active window, so the test waits for it before sending
    // Ctrl+F.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const int panelHeight = w().Panel1->height();
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w().PageControl1->isHidden());
    EXPECT_TRUE(w().FullScreen1->isChecked());
    // Qt lays widgets out again through posted events, so the panel has its new height only after
    // these have run.
    QCoreApplication::processEvents();
    EXPECT_GT(w().Panel1->height(), panelHeight) << "the gallery takes the tabs' place";
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(w().PageControl1->isHidden());
    EXPECT_FALSE(w().FullScreen1->isChecked());

    QTest::keyClick(window, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(entries(), std::vector<std::string>{"a.gif"});
}

} // namespace

// A FIFO listed as a picture is refused at once, without waiting for a writer, as a file
// that cannot be opened; a folder too.
TEST_F(Gallery, AFileThatIsNoPlainFileIsRefusedAtOnce) {
    writeGif(in("a.gif"), 1, 2, 3);
    writeGif(in("b.gif"), 1, 2, 3);
    w().btnDisplay->click();
    settlePicture();
    // The listed picture swapped for a FIFO.
    fs::remove(in("b.gif"));
    ASSERT_EQ(::mkfifo(in("b.gif").c_str(), 0600), 0);
    clickEntry(1);
    EXPECT_EQ(seen().texts(),
              std::vector<QString>{"Tried to display but can't:  Unable to Open Input File"});
    EXPECT_EQ(shownPixel(), qRgb(1, 2, 3));
}

// The review keys from the picture pane: Right and Space forward, Left and Backspace back,
// Home and End to the ends; from the list Left, Right and Space too (Backspace there deletes,
// as it always did). The Delete key deletes in both.
TEST_F(Gallery, TheReviewKeysWorkFromThePictureAndTheList) {
    for (int i = 0; i < 5; ++i)
        writeGif(in(std::string(1, static_cast<char>('a' + i)) + ".gif"), 10 * i, 1, 1);
    w().btnDisplay->click();
    QWidget* pane = w().ScrollBox1;
    const auto press = [&](QWidget* at, Qt::Key k) {
        at->setFocus();
        QTest::keyClick(at, k);
    };
    const struct {
        QWidget* at;
        Qt::Key key;
        const char* shown;
    } steps[] = {
        {pane, Qt::Key_Right, "b.gif"},  {pane, Qt::Key_Space, "c.gif"},
        {pane, Qt::Key_Left, "b.gif"},   {pane, Qt::Key_Backspace, "a.gif"},
        {pane, Qt::Key_Left, "a.gif"},   {pane, Qt::Key_End, "e.gif"},
        {pane, Qt::Key_Right, "e.gif"},  {pane, Qt::Key_Home, "a.gif"},
        {w().imageList, Qt::Key_Right, "b.gif"}, {w().imageList, Qt::Key_Space, "c.gif"},
        {w().imageList, Qt::Key_Left, "b.gif"},
    };
    for (const auto& s : steps) {
        press(s.at, s.key);
        EXPECT_EQ(selected(), s.shown) << QKeySequence(s.key).toString().toStdString();
        EXPECT_EQ(qRed(shownPixel()), 10 * (s.shown[0] - 'a'));
    }
    press(pane, Qt::Key_Delete);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.gif", "c.gif", "d.gif", "e.gif"}));
    EXPECT_EQ(selected(), "c.gif");
    press(w().imageList, Qt::Key_Delete);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.gif", "d.gif", "e.gif"}));
    press(w().imageList, Qt::Key_Backspace);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.gif", "e.gif"}));
    EXPECT_TRUE(seen().shown().empty());
}

// Ctrl+Z undoes the last step, several back: the files come back byte for byte, each entry
// at its place, and the status line says what was undone.
TEST_F(GalleryTrash, UndoBringsBackWhatDMMoveAllAndDeleteAllTook) {
    const std::vector<std::string> pictures{"a.jpg", "b.gif", "c.gif", "d.gif"};
    std::vector<std::string> bytes;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        writeGif(in(pictures[i]), static_cast<std::uint8_t>(i), 1, 1);
        bytes.push_back(readText(in(pictures[i])));
    }
    const auto expectAllBack = [&] {
        EXPECT_EQ(entries(), pictures);
        for (std::size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ(readText(in(pictures[i])), bytes[i]) << pictures[i];
        EXPECT_TRUE(names(trash() + "/files").empty());
        EXPECT_TRUE(names(xfer).empty());
    };
    const auto undo = [&] {
        w().imageList->setFocus();
        QTest::keyClick(w().imageList, Qt::Key_Z, Qt::ControlModifier);
        return w().StatusBar1->currentMessage().toStdString();
    };
    w().btnDisplay->click();
    w().imageList->setCurrentRow(1);
    key('d');
    key('m');
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.jpg", "d.gif"}));
    EXPECT_EQ(undo(), "Undone: Move Image (c.gif)");
    EXPECT_EQ(selected(), "c.gif");
    EXPECT_EQ(qRed(shownPixel()), 2);
    EXPECT_EQ(undo(), "Undone: Delete Image (b.gif)");
    expectAllBack();

    w().Button3->click();
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(undo(), "Undone: Move All Images (4 pictures)");
    expectAllBack();
    EXPECT_EQ(selected(), "a.jpg");

    w().Button5->click();
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(undo(), "Undone: Delete All Images (4 pictures)");
    expectAllBack();
    EXPECT_EQ(undo(), "Nothing to undo");
    EXPECT_TRUE(seen().shown().empty());
    // In a box of its own, Ctrl+Z is the box's.
    w().incomingDir->setFocus();
    QTest::keyClick(w().incomingDir, Qt::Key_X);
    QTest::keyClick(w().incomingDir, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w().incomingDir->text().toStdString(), incoming);
}

// A moved picture keeps the mode it was saved with.
TEST_F(Gallery, AMovedPictureKeepsItsMode) {
    writeGif(in("a.gif"), 1, 1, 1);
    fs::permissions(in("a.gif"), fs::perms(0644));
    w().btnDisplay->click();
    key('m');
    EXPECT_EQ(fs::status(out("a.gif")).permissions(), fs::perms(0644));
}

// F11 shows the picture alone on the whole screen with the review keys working; Esc or F11
// again puts the window back as it was, the tabs hidden by Full Screen too.
TEST_F(Gallery, FullScreenPictureShowsThePictureAloneAndComesBack) {
    writeGif(in("a.gif"), 1, 1, 1);
    writeGif(in("b.gif"), 2, 2, 2);
    w().btnDisplay->click();
    w().FullScreen1->trigger();
    for (const Qt::Key back : {Qt::Key_Escape, Qt::Key_F11}) {
        QTest::keyClick(&w(), Qt::Key_F11);
        EXPECT_TRUE(w().isFullScreen());
        EXPECT_TRUE(w().FullScreenPicture1->isChecked());
        for (QWidget* hidden : std::vector<QWidget*>{
                 w().MainMenu1, w().PageControl1, w().Panel2, w().imageList, w().StatusBar1})
            EXPECT_TRUE(hidden->isHidden());
        EXPECT_TRUE(w().ScrollBox1->isVisible());
        QTest::keyClick(w().ScrollBox1, Qt::Key_Right);
        EXPECT_EQ(shownPixel(), qRgb(2, 2, 2));
        QTest::keyClick(w().ScrollBox1, Qt::Key_Left);
        QTest::keyClick(w().ScrollBox1, back);
        EXPECT_FALSE(w().isFullScreen());
        EXPECT_FALSE(w().FullScreenPicture1->isChecked());
        EXPECT_TRUE(w().PageControl1->isHidden()) << "Full Screen's tabs stay hidden";
        for (QWidget* shown : std::vector<QWidget*>{w().MainMenu1, w().Panel2,
                                                            w().imageList, w().StatusBar1})
            EXPECT_FALSE(shown->isHidden());
    }
}

// A picture is decoded off the window's thread: the one on view stays until the next is ready,
// a picture asked for and then passed over is never shown, and the next one, decoded ahead,
// is not served once its file has been replaced.
TEST_F(Gallery, PicturesAreShownWhenDecodedAndTheOneAheadFollowsItsFile) {
    writeGif(in("a.gif"), 1, 1, 1);
    writeGif(in("b.gif"), 2, 2, 2);
    writeGif(in("c.gif"), 3, 3, 3);
    w().btnDisplay->click();
    EXPECT_EQ(shownPixel(), qRgb(1, 1, 1));
    const auto select = [&](int row) {
        w().imageList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        w().imageListClick();
    };
    select(2);
    EXPECT_EQ(w().Image1->image().pixel(0, 0), qRgb(1, 1, 1)) << "the previous one, till then";
    select(1); // before c.gif came back: it is passed over
    EXPECT_EQ(shownPixel(), qRgb(2, 2, 2));
    QTest::qWait(50);
    EXPECT_EQ(shownPixel(), qRgb(2, 2, 2));

    // c.gif was decoded ahead; a new file under its name is what shows.
    fs::remove(in("c.gif"));
    writeGif(in("c.gif"), 9, 9, 9);
    select(2);
    EXPECT_EQ(shownPixel(), qRgb(9, 9, 9));
    EXPECT_TRUE(seen().shown().empty());
}

// While a picture is shown the status line's right end gives its facts; the line's own text
// stays the crawl's and the gallery's.
TEST_F(Gallery, TheStatusLineGivesTheShownPicturesFacts) {
    writeJpeg(in("a.jpg"), 8, 6, 1, 2, 3);
    writeJpeg(in("b.jpg"), 4, 4, 1, 2, 3);
    writePatternGif(in("c.gif"), 300, 200, {{1, 1, 1}}, [](int, int) { return 0; });
    fs::resize_file(in("c.gif"), 3 * 1024 * 1024 / 2 + fs::file_size(in("c.gif")));
    const std::string aBytes = std::to_string(fs::file_size(in("a.jpg")));
    w().StatusBar1->showMessage("Transaction Completed 200");
    w().btnDisplay->click();
    settlePicture();
    const auto facts = [&] { return w().PictureFacts1->text().toStdString(); };
    EXPECT_EQ(facts(), "a.jpg, 8 x 6, " + aBytes + " bytes, 1 of 3");
    clickEntry(2);
    settlePicture();
    EXPECT_EQ(facts(), "c.gif, 300 x 200, 1.5 MB, 3 of 3");
    w().ZoomIn1->trigger();
    EXPECT_EQ(facts(), "c.gif, 300 x 200, 1.5 MB, 3 of 3, zoom 125%");
    w().ActualSize1->trigger();
    w().gallery().append("d.gif");
    EXPECT_EQ(facts(), "c.gif, 300 x 200, 1.5 MB, 3 of 4");
    EXPECT_EQ(w().StatusBar1->currentMessage(), "Transaction Completed 200");
    w().Button5->click();
    EXPECT_EQ(facts(), "");
}

// What a command prints on its standard output.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// `jpeg` with an EXIF segment right after its start that holds the orientation tag alone.
std::string withOrientation(const std::string& jpeg, int value) {
    const std::string tiff = std::string("MM\0\x2A\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                             std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) +
                             static_cast<char>(value) + std::string(2, '\0') + std::string(4, '\0');
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = body.size() + 2;
    return jpeg.substr(0, 2) + "\xFF\xE1" + static_cast<char>(length >> 8) +
           static_cast<char>(length & 0xFF) + body + jpeg.substr(2);
}

// A JPEG's EXIF orientation is applied as it is shown, as ImageMagick's -auto-orient shows the
// same file, for each of the eight values; the file is untouched.
TEST_F(Gallery, ExifOrientationIsAppliedAsShown) {
    if (commandOutput("command -v convert").empty())
        GTEST_SKIP() << "no ImageMagick";
    for (int value = 1; value <= 8; ++value) {
        SCOPED_TRACE(value);
        const std::string file = in("o" + std::to_string(value) + ".jpg");
        // Three colours in three quarters: any turn or mirror shows.
        ASSERT_EQ(std::system(("convert -size 48x32 xc:red -fill blue -draw 'rectangle 24,0 47,15' "
                               "-fill lime -draw 'rectangle 0,16 23,31' -quality 100 '" +
                               file + "'")
                                  .c_str()),
                  0);
        writeText(file, withOrientation(readText(file), value));
        const std::string before = readText(file);
        const std::string expected =
            commandOutput("convert '" + file + "' -auto-orient -depth 8 rgb:-");
        const QSize size = value >= 5 ? QSize(32, 48) : QSize(48, 32);
        ASSERT_EQ(expected.size(), std::size_t(size.width() * size.height() * 3));
        w().gallery().clear();
        w().gallery().append(fs::path(file).filename().string());
        w().imageList->setCurrentRow(0);
        w().imageListClick();
        ASSERT_EQ(shownSize(), size);
        const QImage shown = picture().image();
        int worst = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const auto* px = reinterpret_cast<const unsigned char*>(expected.data()) +
                                 (y * size.width() + x) * 3;
                const QRgb got = shown.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(got) - px[0]),
                                  std::abs(qGreen(got) - px[1]), std::abs(qBlue(got) - px[2])});
            }
        EXPECT_LE(worst, 24);
        EXPECT_EQ(readText(file), before);
    }
    EXPECT_TRUE(seen().shown().empty());
}

// An animated GIF of 2 x 2 frames, one colour each, 20 ms apart; `loopForever` adds the
// NETSCAPE2.0 loop (else it plays once).
void writeAnimatedGif(const std::string& path, const std::vector<GifColour>& frames,
                      bool loopForever) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colours(4);
    for (std::size_t i = 0; i < frames.size(); ++i)
        colours[i] = GifColorType{frames[i].red, frames[i].green, frames[i].blue};
    ColorMapObject* map = GifMakeMapObject(4, colours.data());
    EGifPutScreenDesc(gif, 2, 2, 2, 0, map);
    if (loopForever) {
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        const unsigned char loop[3] = {1, 0, 0};
        EGifPutExtensionBlock(gif, 3, loop);
        EGifPutExtensionTrailer(gif);
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const unsigned char control[4] = {0, 2, 0, 0}; // no disposal, 2 hundredths
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        EGifPutImageDesc(gif, 0, 0, 2, 2, false, nullptr);
        GifPixelType row[2] = {static_cast<GifPixelType>(i), static_cast<GifPixelType>(i)};
        EGifPutLine(gif, row, 2);
        EGifPutLine(gif, row, 2);
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

// An animated GIF plays each frame in turn after its delay: once, ending on its last frame,
// or round again with a loop for ever; choosing another picture ends it.
TEST_F(Gallery, AnAnimatedGifPlaysItsFrames) {
    const std::vector<GifColour> colours{{10, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    writeAnimatedGif(in("a.gif"), colours, false);
    writeAnimatedGif(in("b.gif"), colours, true);
    writeGif(in("c.gif"), 7, 7, 7);
    w().btnDisplay->click();
    EXPECT_EQ(shownPixel(), qRgb(10, 0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPixel() == qRgb(0, 0, 200); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w().animationFrame() == -1; }, 5000))
        << "played once";
    QTest::qWait(100);
    EXPECT_EQ(shownPixel(), qRgb(0, 0, 200)) << "the last frame stays";

    clickEntry(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w().animationFrame() == 2; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w().animationFrame() == 0; }, 5000))
        << "round again";
    EXPECT_EQ(shownPixel(), qRgb(10, 0, 0));
    clickEntry(2);
    EXPECT_EQ(shownPixel(), qRgb(7, 7, 7));
    EXPECT_EQ(w().animationFrame(), -1);
    EXPECT_TRUE(seen().shown().empty());
}

// A folder of 10,000 pictures: all listed by the reload in name order, all moved by Move All,
// and all back, in their order, by one undo.
TEST_F(Gallery, TenThousandPicturesAreListedMovedAndBroughtBack) {
    constexpr int count = 10000;
    const std::string gif = [&] {
        writeGif(in("x.gif"), 3, 3, 3);
        const std::string bytes = readText(in("x.gif"));
        fs::remove(in("x.gif"));
        return bytes;
    }();
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%05d.gif", i);
        names.push_back(name);
        writeText(in(name), gif + std::to_string(i)); // each file its own bytes
    }
    w().btnDisplay->click();
    ASSERT_EQ(entries(), names);
    w().Button3->click();
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(fs::is_empty(incoming));
    w().Undo1->trigger();
    EXPECT_EQ(w().StatusBar1->currentMessage(), "Undone: Move All Images (10000 pictures)");
    EXPECT_EQ(entries(), names);
    EXPECT_TRUE(fs::is_empty(xfer));
    for (int i : {0, 4321, count - 1})
        EXPECT_EQ(readText(in(names[i])), gif + std::to_string(i));
    EXPECT_EQ(shownPixel(), qRgb(3, 3, 3));
    EXPECT_TRUE(seen().shown().empty());
}

// View > Thumbnails: each entry shows a thumbnail beside its name, made off the window's thread
// and kept in the shared cache ($XDG_CACHE_HOME/thumbnails); off, the entries show names only.
TEST_F(Gallery, EntriesShowThumbnailsFromTheSharedCache) {
    const ScopedEnv cache("XDG_CACHE_HOME", path("cache"));
    writeJpeg(in("a.jpg"), 400, 300, 200, 30, 40);
    writeGif(in("b.gif"), 1, 2, 3);
    writeText(in("c.jpg"), "no picture");
    ASSERT_TRUE(w().Thumbnails1->isChecked());
    w().btnDisplay->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w().thumbnailShown(0) && w().thumbnailShown(1); },
                                10000));
    EXPECT_EQ(w().imageList->iconSize(), QSize(32, 32));
    const QImage icon = w().imageList->item(0)->icon().pixmap(32, 32).toImage();
    EXPECT_TRUE(near(icon.pixel(16, 12), 200, 30, 40));
    int stored = 0;
    for (const auto& e : fs::directory_iterator(path("cache") + "/thumbnails/normal"))
        stored += e.path().extension() == ".png";
    EXPECT_EQ(stored, 2) << "a.jpg and b.gif; c.jpg is no picture";
    QTest::qWait(100);
    EXPECT_FALSE(w().thumbnailShown(2));

    w().Thumbnails1->trigger();
    EXPECT_FALSE(w().thumbnailShown(0));
    EXPECT_FALSE(w().thumbnailShown(1));
    writeGif(in("d.gif"), 4, 5, 6);
    w().gallery().append("d.gif");
    w().gallery().append("a.jpg"); // a name listed twice gets it twice
    QTest::qWait(100);
    EXPECT_FALSE(w().thumbnailShown(3)) << "none asked while off";
    w().Thumbnails1->trigger();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w().thumbnailShown(0) && w().thumbnailShown(3) && w().thumbnailShown(4); },
        10000));
    EXPECT_TRUE(seen().shown().empty());
}
