// The gallery on file names as the file system holds them: bytes in any encoding. A Latin-1 name
// from an older site or disk is listed readably, shown, moved and deleted (to the trash, byte for
// byte) like any other; Delete All keeps listed only what it could not delete; the reload lists
// every name its mask matches, a wildcard in a name being a plain character.
#include "window_helpers.h"

#include "file_list_box.h"
#include "message_recorder.h"
#include "picture_view.h"
#include "scripted_server.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Failures print a QString as its text.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

namespace fs = std::filesystem;

// U+FFFD, the replacement character, as UTF-16 for the display texts below.
#define BAD u"\uFFFD"

const std::string latin1 = "lat\xe9in1.gif"; // "é" in Latin-1: no UTF-8

class GalleryNames : public GalleryWindowTest {
protected:
    void TearDown() override {
        // The scratch folder's own clean-up goes through Qt, which cannot name these files.
        std::error_code ec;
        for (const std::string& folder : {incoming, xfer, trash()})
            fs::remove_all(folder, ec);
        GalleryWindowTest::TearDown();
    }

    TfrmWebsite& w() { return *window; }
    std::string in(const std::string& name) const { return incoming + "/" + name; }
    std::string out(const std::string& name) const { return xfer + "/" + name; }

    std::vector<QString> texts() {
        std::vector<QString> shown;
        for (int i = 0; i < w().imageList->count(); ++i)
            shown.push_back(w().imageList->item(i)->text());
        return shown;
    }
    QString selected() {
        const QListWidgetItem* item = w().imageList->currentItem();
        return item && item->isSelected() ? item->text() : QString();
    }
    // The names in a folder, their bytes as the directory holds them, sorted.
    static std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            found.push_back(e.path().filename().native());
        std::sort(found.begin(), found.end());
        return found;
    }
    void key(char c) {
        w().imageList->setFocus();
        QTest::keyClick(w().imageList, c);
    }
    QRgb shownPixel() { return picture().image().pixel(0, 0); }

    // The trash's record of a picture: files/ holds it, info/ its original path.
    void expectTrashed(const std::string& name, const std::string& bytes) {
        EXPECT_FALSE(fileExists(in(name)));
        EXPECT_EQ(readText(trash() + "/files/" + name), bytes);
        const std::string info = readText(trash() + "/info/" + name + ".trashinfo");
        const std::string head = "[Trash Info]\nPath=";
        ASSERT_EQ(info.substr(0, head.size()), head) << info;
        const std::size_t end = info.find('\n', head.size());
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(QByteArray::fromPercentEncoding(
                      QByteArray::fromStdString(info.substr(head.size(), end - head.size())))
                      .toStdString(),
                  in(name))
            << "percent-encoded bytes of the path the picture came from";
        EXPECT_EQ(info.substr(end + 1, 13), "DeletionDate=");
    }
};

struct NameCase {
    std::string name;
    QString shown; // the entry's text
};

class GalleryNameCases : public GalleryNames, public ::testing::WithParamInterface<NameCase> {};

TEST_P(GalleryNameCases, ListedShownMovedAndDeletedUnderTheNameTheDiskHolds) {
    const NameCase& c = GetParam();
    writeGif(in(c.name), 30, 160, 90);
    const std::string bytes = readText(in(c.name));
    w().btnDisplay->click();
    ASSERT_EQ(texts(), std::vector<QString>{c.shown});
    EXPECT_EQ(selected(), c.shown);
    EXPECT_EQ(shownPixel(), qRgb(30, 160, 90)) << "the picture of that name is on view";

    key('m');
    EXPECT_EQ(namesIn(incoming), std::vector<std::string>{});
    EXPECT_EQ(namesIn(xfer), std::vector<std::string>{c.name}) << "the same bytes";
    EXPECT_EQ(readText(out(c.name)), bytes);
    EXPECT_TRUE(texts().empty());

    writeGif(in(c.name), 1, 2, 3);
    const std::string second = readText(in(c.name));
    w().btnDisplay->click();
    w().Button4->click();
    expectTrashed(c.name, second);
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(seen().shown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Gallery, GalleryNameCases,
    ::testing::Values(
        NameCase{latin1, QString::fromUtf16(u"lat" BAD "in1.gif")},
        NameCase{"\xff\xfe.jpg", QString::fromUtf16(BAD BAD u".jpg")},
        NameCase{"caf\xc3\xa9.gif", QString::fromUtf16(u"caf\u00e9.gif")}, // UTF-8 as it reads
        NameCase{"half\xc3.gif", QString::fromUtf16(u"half" BAD ".gif")},  // a cut character
        NameCase{"*?[\xe9] %41.gif", QString::fromUtf16(u"*?[" BAD "] %41.gif")}),
    [](const auto& info) { return "Name" + std::to_string(info.index); });

TEST_F(GalleryNames, TheCrawlsListingKeepsTheNameAndShowsTheFirstPicture) {
    writeGif(in(latin1), 200, 10, 10);
    writeGif(in("next\xe9.gif"), 10, 10, 200);
    w().listPicture(latin1);
    EXPECT_EQ(texts(), std::vector<QString>{QString::fromUtf16(u"lat" BAD "in1.gif")});
    EXPECT_EQ(shownPixel(), qRgb(200, 10, 10)) << "the first picture of an empty gallery";
    w().listPicture("next\xe9.gif");
    EXPECT_EQ(shownPixel(), qRgb(200, 10, 10)) << "a later one waits its turn";
    key('m');
    EXPECT_TRUE(fileExists(out(latin1)));
    EXPECT_EQ(shownPixel(), qRgb(10, 10, 200));
    key('d');
    EXPECT_EQ(namesIn(incoming), std::vector<std::string>{});
    EXPECT_EQ(namesIn(trash() + "/files"), std::vector<std::string>{"next\xe9.gif"});
    EXPECT_TRUE(seen().shown().empty());
}

TEST_F(GalleryNames, DeleteAllRemovesWhatItDeletedAndKeepsWhatItCouldNot) {
    const std::vector<std::string> files = {"*x.gif", "a.gif", latin1, "\xff.gif"};
    for (const std::string& n : files)
        writeGif(in(n), 5, 5, 5);
    const std::string bytes = readText(in("a.gif"));
    // A folder that carries a picture's name is never deleted, by name of any encoding.
    fs::create_directory(in("dir\xe9.gif"));
    w().btnDisplay->click();
    w().listPicture("gone\xe9.gif"); // downloaded, and since removed by someone else
    w().listPicture("dir\xe9.gif");
    seen().clear();
    w().Button5->click();

    EXPECT_EQ(namesIn(incoming), std::vector<std::string>{"dir\xe9.gif"});
    for (const std::string& n : files) {
        SCOPED_TRACE(n);
        expectTrashed(n, bytes);
    }
    EXPECT_EQ(texts(), std::vector<QString>{QString::fromUtf16(u"dir" BAD ".gif")})
        << "only the entry whose file is still there";
    EXPECT_EQ(selected(), QString::fromUtf16(u"dir" BAD ".gif"));
    // As before: each pass shows the next entry; the two that cannot be shown (the missing
    // file, the folder) say so, and the two that cannot be deleted do.
    const QString cannotShow = "Tried to display but can't:  Unable to Open Input File";
    EXPECT_EQ(seen().texts(),
              (std::vector<QString>{cannotShow, "Delete failed.", cannotShow, "Delete failed."}));

    // Asked again, it tries the one left again, and keeps it again.
    seen().clear();
    w().Button5->click();
    EXPECT_EQ(seen().texts(), std::vector<QString>{"Delete failed."});
    EXPECT_EQ(texts().size(), 1u);
}

TEST_F(GalleryNames, ANameTrashedTwiceKeepsBothAndWithoutATrashIsDeletedForGood) {
    writeGif(in(latin1), 1, 1, 1);
    const std::string first = readText(in(latin1));
    w().listPicture(latin1);
    key('d');
    writeGif(in(latin1), 2, 2, 2);
    const std::string second = readText(in(latin1));
    w().listPicture(latin1);
    key('d');
    EXPECT_FALSE(fileExists(in(latin1)));
    EXPECT_EQ(readText(trash() + "/files/" + latin1), first) << "the first stays where it was";
    const std::vector<std::string> trashed = namesIn(trash() + "/files");
    ASSERT_EQ(trashed.size(), 2u);
    EXPECT_EQ(readText(trash() + "/files/" + trashed[1]), second);
    std::vector<std::string> infos = {trashed[0] + ".trashinfo", trashed[1] + ".trashinfo"};
    std::sort(infos.begin(), infos.end());
    EXPECT_EQ(namesIn(trash() + "/info"), infos) << "an info file for each";

    const ScopedEnv noDataHome("XDG_DATA_HOME", path("no/such/folder"));
    writeGif(in(latin1), 3, 3, 3);
    w().listPicture(latin1);
    key('d');
    EXPECT_FALSE(fileExists(in(latin1)));
    EXPECT_EQ(namesIn(trash() + "/files").size(), 2u);
    EXPECT_FALSE(fileExists(path("files"))) << "nothing trashed in the current folder";
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(seen().shown().empty());
}

TEST_F(GalleryNames, TheReloadListsEveryNameTheMaskMatches) {
    const std::vector<std::string> matching = {"*.jpg",   "*x.gif",         "?.gif",   "[a].jpg",
                                               "a*b.GIF", "lat\xe9in1.jpg", "\xe9.JPG"};
    for (const std::string& n : matching)
        writeGif(in(n), 7, 7, 7);
    for (const char* n : {"*.png", "lat\xe9in1.png", "x.jpg.txt"})
        writeGif(in(n), 7, 7, 7);
    fs::create_directory(in("*folder.gif"));
    w().ShowAllGraphicsInIncomingDirectory1->trigger();
    EXPECT_EQ(texts(), (std::vector<QString>{"*.jpg", "*x.gif", "?.gif", "[a].jpg", "a*b.GIF",
                                             QString::fromUtf16(u"lat" BAD "in1.jpg"),
                                             QString::fromUtf16(BAD u".JPG")}))
        << "sorted by their bytes, letters without case";
    // Each entry leads to its own file: moving them all empties the folder of them.
    w().Button3->click();
    EXPECT_TRUE(seen().shown().empty());
    std::vector<std::string> sorted = matching;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(namesIn(xfer), sorted);
    EXPECT_EQ(namesIn(incoming),
              (std::vector<std::string>{"*.png", "*folder.gif", "lat\xe9in1.png", "x.jpg.txt"}));
}

// A page of an older site, in Latin-1: its picture's name comes down as the bytes it has there.
TEST_F(GalleryNames, APictureDownloadedUnderANameThatIsNoUtf8IsListedShownAndMoved) {
    ScriptedServer site;
    site.set("/", Reply::page("<html><IMG SRC=\"lat\xe9in1.jpg\"></html>"));
    site.set("/lat\xe9in1.jpg", Reply::picture(jpegBytes(6, 4, 220, 20, 20)));
    w().urlSelector->setEditText(QString::fromStdString(site.url()));
    w().btnGo->click();
    ASSERT_EQ(namesIn(incoming), std::vector<std::string>{"lat\xe9in1.jpg"})
        << w().textLog->toPlainText().toStdString();
    EXPECT_EQ(texts(), std::vector<QString>{QString::fromUtf16(u"lat" BAD "in1.jpg")});
    EXPECT_EQ(picture().pictureSize(), QSize(6, 4)) << "shown as it arrived";
    key('m');
    EXPECT_EQ(namesIn(xfer), std::vector<std::string>{"lat\xe9in1.jpg"});
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(seen().shown().empty());
}

TEST(FileListBoxMask, WildcardsAreThePatternsAndANamesCharactersArePlain) {
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.jpg", "*a.jpg", true},
        {"*.jpg", "a*.jpg", true},
        {"*.jpg", "*.jpg", true},
        {"*.jpg", "*.png", false},
        {"*.jpg", "*", false},
        {"*.gif", "?*[.gif", true},
        {"a?c.gif", "a*c.gif", true},
        {"a?c.gif", "ac.gif", false},
        {"*x*", "a*x", true},
        {"*.JPG", "x.jpg", true},
        {"*.jpg", "\xe9.JPG", true},
        {"\xe9*.jpg", "\xc9.jpg", false}, // ASCII letters only
        {"*.jpg;*.gif", "[x].gif", true},
        {"*.jpg;*.gif", "x.png", false},
    };
    FileListBox box;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + c.name);
        box.Mask = c.mask;
        EXPECT_EQ(box.matches(c.name), c.matches);
    }
}

// Whatever the mask, even one that takes every name, a hidden file is never listed.
TEST(FileListBoxHidden, NoMaskListsANameBeginningWithADot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    for (const char* n : {".a.jpg.part", ".b.jpg", "..c.gif", "d.jpg", "e.gif.part"})
        writeText(folder + "/" + n, "x");
    const struct {
        const char* mask;
        std::vector<std::string> listed;
    } cases[] = {
        {"*", {"d.jpg", "e.gif.part"}},
        {"*.*", {"d.jpg", "e.gif.part"}},
        {"*.jpg;*.gif;*.part", {"d.jpg", "e.gif.part"}},
        {".*", {}},
    };
    FileListBox box;
    box.SetFileName(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        box.Mask = c.mask;
        box.Update();
        EXPECT_EQ(box.Items(), c.listed);
    }
}

} // namespace
