// The gallery's model without any window: moves, deletes to the trash, Move All and Delete All
// as one step, and undo bringing every file back byte for byte and every entry back at its
// place; the trash made when missing; what the archive is told.
#include "gallery_model.h"
#include "trash.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using review::GalleryModel;
using Names = std::vector<std::string>;

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> contents(const std::string& folder) {
    std::map<std::string, std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        found[e.path().filename().string()] = fileBytes(e.path().string());
    return found;
}

struct Calls : review::GalleryArchive {
    std::vector<std::string> log;
    void pictureMoved(const std::string& from, const std::string& to) override {
        log.push_back("moved " + from + " " + to);
    }
    void pictureTrashed(const std::string& from, const std::string& as) override {
        log.push_back("trashed " + from + " " + as);
    }
    void pictureDeleted(const std::string& path) override { log.push_back("deleted " + path); }
    void pictureRestored(const std::string& from, const std::string& back) override {
        log.push_back("restored " + from + " " + back);
    }
};

// An incoming folder of pictures with distinct bytes, a transfer folder, and a data home of
// the test's own (not made: the trash makes it).
class Model : public ::testing::Test {
protected:
    void SetUp() override {
        incoming = dir.file("in");
        transfer = dir.file("out");
        dataHome = dir.file("data/home");
        fs::create_directories(incoming);
        fs::create_directories(transfer);
        savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        for (const char* n : {"a.jpg", "b b.gif", "c\xe9.jpg", "d.gif"})
            writeFile(incoming + "/" + n, std::string("bytes of ") + n + std::string(300, *n));
        model.replaceAll({"a.jpg", "b b.gif", "c\xe9.jpg", "d.gif"});
        model.setArchive(&calls);
        before = contents(incoming);
    }
    void TearDown() override {
        if (savedData.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }
    std::string trash() const { return dataHome + "/Trash"; }
    // The folders and the list as they were at the start.
    void expectAsAtStart() {
        EXPECT_EQ(contents(incoming), before);
        EXPECT_TRUE(contents(transfer).empty());
        EXPECT_TRUE(contents(trash() + "/files").empty());
        EXPECT_TRUE(contents(trash() + "/info").empty());
        EXPECT_EQ(model.entries(), (Names{"a.jpg", "b b.gif", "c\xe9.jpg", "d.gif"}));
    }

    TempDir dir;
    std::string incoming, transfer, dataHome, savedData;
    GalleryModel model;
    Calls calls;
    std::map<std::string, std::string> before;
};

TEST_F(Model, UndoAfterMoveAndDeleteRestoresFilesAndPlacesStepByStep) {
    EXPECT_EQ(model.move(1, incoming, transfer), GalleryModel::MoveOutcome::Moved);
    const GalleryModel::DeleteOutcome trashed = model.remove(2, incoming, false);
    EXPECT_TRUE(trashed.removed);
    EXPECT_FALSE(trashed.noTrash || trashed.failed);
    EXPECT_EQ(model.remove(0, incoming, false).removed, true);
    EXPECT_EQ(model.entries(), (Names{"c\xe9.jpg"}));
    EXPECT_EQ(contents(transfer).count("b b.gif"), 1u);
    EXPECT_EQ(contents(trash() + "/files").size(), 2u);

    EXPECT_EQ(model.undo().text, "Undone: Delete Image (a.jpg)");
    EXPECT_EQ(model.entries(), (Names{"a.jpg", "c\xe9.jpg"}));
    EXPECT_EQ(model.undo().text, "Undone: Delete Image (d.gif)");
    EXPECT_EQ(model.undo().text, "Undone: Move Image (b b.gif)");
    expectAsAtStart();
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(model.undo().text, "Nothing to undo");

    // One call per file and action, in order.
    ASSERT_EQ(calls.log.size(), 6u);
    EXPECT_EQ(calls.log[0], "moved " + incoming + "/b b.gif " + transfer + "/b b.gif");
    EXPECT_EQ(calls.log[1], "trashed " + incoming + "/d.gif " + trash() + "/files/d.gif");
    EXPECT_EQ(calls.log[3], "restored " + trash() + "/files/a.jpg " + incoming + "/a.jpg");
    EXPECT_EQ(calls.log[5], "restored " + transfer + "/b b.gif " + incoming + "/b b.gif");
}

TEST_F(Model, MoveAllAndDeleteAllUndoAsOneStepEach) {
    struct Case {
        const char* name;
        GalleryModel::StepKind kind;
        const char* text;
    };
    for (const Case& c : {Case{"move all", GalleryModel::StepKind::MoveAll,
                               "Undone: Move All Images (4 pictures)"},
                          Case{"delete all", GalleryModel::StepKind::DeleteAll,
                               "Undone: Delete All Images (4 pictures)"}}) {
        SCOPED_TRACE(c.name);
        // A name already in the transfer folder and in the trash: the step takes another.
        writeFile(transfer + "/a.jpg", "other");
        fs::create_directories(trash() + "/files");
        writeFile(trash() + "/files/a.jpg", "other");
        model.beginBatch(c.kind);
        while (model.count() > 0) {
            if (c.kind == GalleryModel::StepKind::MoveAll)
                ASSERT_EQ(model.move(0, incoming, transfer), GalleryModel::MoveOutcome::Moved);
            else
                ASSERT_TRUE(model.remove(0, incoming, false).removed);
        }
        model.endBatch();
        EXPECT_TRUE(contents(incoming).empty());
        const GalleryModel::UndoOutcome undone = model.undo();
        EXPECT_EQ(undone.text, c.text);
        EXPECT_EQ(undone.restored, 4);
        fs::remove(transfer + "/a.jpg");
        fs::remove(trash() + "/files/a.jpg");
        expectAsAtStart();
    }
}

// A name taken again since the step: that file stays where it went, the rest come back.
TEST_F(Model, AnUndoNeverReplacesAFileThatCameSince) {
    model.beginBatch(GalleryModel::StepKind::DeleteAll);
    model.remove(0, incoming, false);
    model.remove(0, incoming, false);
    model.endBatch();
    writeFile(incoming + "/a.jpg", "new");
    const GalleryModel::UndoOutcome undone = model.undo();
    EXPECT_EQ(undone.restored, 1);
    EXPECT_EQ(undone.text, "Undone: Delete All Images (1 picture; 1 could not come back)");
    EXPECT_EQ(fileBytes(incoming + "/a.jpg"), "new");
    EXPECT_EQ(contents(trash() + "/files").count("a.jpg"), 1u);
    EXPECT_EQ(contents(trash() + "/info").count("a.jpg.trashinfo"), 1u);
    EXPECT_EQ(model.entries(), (Names{"b b.gif", "c\xe9.jpg", "d.gif"}));
}

// The trash and the data home above it are made when missing, for the user alone; the info
// file gives the original path percent-encoded, and the undo goes by it.
TEST_F(Model, TheTrashIsMadeWhenMissingAndItsInfoLeadsBack) {
    ASSERT_FALSE(fs::exists(dataHome));
    ASSERT_TRUE(model.remove(2, incoming, false).removed);
    for (const std::string& f : {dir.file("data"), dataHome, trash(), trash() + "/files",
                                 trash() + "/info"}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << f;
    }
    const std::string info = fileBytes(trash() + "/info/c\xe9.jpg.trashinfo");
    EXPECT_EQ(info.find("[Trash Info]\nPath=" + review::percentEncoded(incoming) + "/c%E9.jpg\n"
                        "DeletionDate="),
              0u)
        << info;
    // The info file's path is what counts: pointed elsewhere, the undo goes there.
    fs::create_directories(dir.file("elsewhere"));
    writeFile(trash() + "/info/c\xe9.jpg.trashinfo",
              "[Trash Info]\nPath=" + review::percentEncoded(dir.file("elsewhere/c\xe9.jpg")) +
                  "\nDeletionDate=2027-01-01T00:00:00\n");
    EXPECT_EQ(model.undo().restored, 1);
    EXPECT_EQ(fileBytes(dir.file("elsewhere/c\xe9.jpg")), before.at("c\xe9.jpg"));
    EXPECT_FALSE(fs::exists(trash() + "/info/c\xe9.jpg.trashinfo"));
}

// No trash (the data home is a file): nothing happens unless deleting for good is allowed,
// and what is deleted for good is no step to undo.
TEST_F(Model, WithoutATrashNothingIsDeletedUnlessAllowed) {
    writeFile(dir.file("data"), "a file");
    const GalleryModel::DeleteOutcome refused = model.remove(0, incoming, false);
    EXPECT_TRUE(refused.noTrash);
    EXPECT_FALSE(refused.removed);
    EXPECT_EQ(contents(incoming), before);
    EXPECT_TRUE(model.remove(0, incoming, true).removed);
    EXPECT_FALSE(fs::exists(incoming + "/a.jpg"));
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(calls.log, (std::vector<std::string>{"deleted " + incoming + "/a.jpg"}));
}

TEST_F(Model, AFailedMoveOrDeleteKeepsTheEntryAndRecordsNothing) {
    fs::remove(incoming + "/a.jpg");
    EXPECT_EQ(model.move(0, incoming, dir.file("no-such")), GalleryModel::MoveOutcome::DiskError);
    const GalleryModel::DeleteOutcome gone = model.remove(0, incoming, false);
    EXPECT_TRUE(gone.failed); // "Delete failed.", and the entry goes: nothing is waiting
    EXPECT_TRUE(gone.removed);
    fs::create_directory(incoming + "/folder.jpg");
    model.append("folder.jpg");
    const GalleryModel::DeleteOutcome folder = model.remove(3, incoming, true);
    EXPECT_TRUE(folder.failed);
    EXPECT_FALSE(folder.removed);
    EXPECT_TRUE(fs::is_directory(incoming + "/folder.jpg"));
    for (int n = 1; n <= 99; ++n)
        writeFile(transfer + "/d-" + std::to_string(n) + ".gif", "");
    writeFile(transfer + "/d.gif", "");
    EXPECT_EQ(model.move(2, incoming, transfer), GalleryModel::MoveOutcome::NoFreeName);
    EXPECT_FALSE(model.canUndo());
    EXPECT_TRUE(calls.log.empty());
}

TEST_F(Model, OnlyTheLastStepsAreKept) {
    for (int i = 0; i < static_cast<int>(GalleryModel::undoDepth) + 5; ++i) {
        const std::string name = "p" + std::to_string(i) + ".gif";
        writeFile(incoming + "/" + name, name);
        model.append(name);
        ASSERT_EQ(model.move(model.count() - 1, incoming, transfer),
                  GalleryModel::MoveOutcome::Moved);
    }
    int undone = 0;
    while (model.canUndo()) {
        EXPECT_EQ(model.undo().restored, 1);
        ++undone;
    }
    EXPECT_EQ(undone, static_cast<int>(GalleryModel::undoDepth));
    EXPECT_EQ(contents(transfer).size(), 5u); // the oldest five stay moved
}
} // namespace
