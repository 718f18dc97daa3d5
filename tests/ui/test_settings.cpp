// The settings store on a real hive file: first start, every default and guarded block, values
// of the wrong kind, refused writes and the history rules.
#include "window_helpers.h"

#include "message_recorder.h"
#include "picture_view.h"
#include "registry.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Writes values into the hive's settings key through the registry layer.
struct Hive {
    // The key stays open as long as the object lives. Tests chain their writes on a temporary
    // Hive() that ends at the semicolon, or put it in a block of its own, so the writer is gone
    // before a window opens the same file.
    TRegistry reg;
    // The true lets OpenKey create the key, so a test can start from no hive file at all. A
    // failure here is reported with the registry's own message, since the writes that follow would
    // have no key to go to.
    Hive() {
        reg.RootKey = HKEY_LOCAL_MACHINE;
        EXPECT_TRUE(reg.OpenKey("\\software\\Gleanery", true)) << reg.lastError();
    }
    // Returns the object itself so that writes can be chained. Writing a name a second time
    // replaces the value and its kind: flags(...) followed by text("chkMinSize", "1") leaves a
    // REG_SZ where the DWORD was.
    Hive& text(const char* name, const std::string& value) {
        reg.WriteString(name, value);
        return *this;
    }
    Hive& number(const char* name, int value) {
        reg.WriteInteger(name, value);
        return *this;
    }
    // The five flags that the load reads as one guarded block, in the order it reads them. Writing
    // them together keeps the block whole, so that a test about something else does not set off
    // the flag defaults. 1 stands for a ticked box, also for the names that begin with Dont:
    // DontWalkOffsite 1 ticks walkOffsite.
    Hive& flags(int useProxy, int offsite, int twice, int sameName, int minSize) {
        return number("UseProxy", useProxy)
            .number("DontWalkOffsite", offsite)
            .number("DontGetPicsTwice", twice)
            .number("DontGetSameName", sameName)
            .number("chkMinSize", minSize);
    }
    // The arguments go top, left, height, width, while QRect takes left, top, width, height.
    // placement(60, 70, 560, 720) is therefore expected back as QRect(70, 60, 720, 560). The four
    // form a guarded block too: if one is missing, the load drops the other three.
    Hive& placement(int top, int left, int height, int width) {
        return number("Top", top)
            .number("Left", left)
            .number("Height", height)
            .number("Width", width);
    }
};

// Reads the settings key as the next start would see it.
struct Stored {
    TRegistry reg;
    // False when the key or its file could not be opened. Tests that expect a saved key check this
    // first, because the getters below mean nothing without an open key.
    bool open = false;
    // The hive the program uses, or another file in its format.
    explicit Stored(const std::string& file = "") {
        reg.RootKey = HKEY_LOCAL_MACHINE;
        // The file has to be chosen before OpenKey, which looks the key up in it. The damaged-hive
        // test uses this to read the session file that lies beside the hive.
        reg.HiveFile = file;
        // The false keeps a look at the hive from creating the key. A key that is gone shows as
        // open being false, which is what the deleted-key test relies on.
        open = reg.OpenKey("\\software\\Gleanery", false);
    }
    // Tells a value that is absent from one that is stored as 0 or as empty text, a difference the
    // load treats as important: a stored Depth of 0 stays 0, a missing one becomes 2.
    bool has(const char* name) const { return reg.ValueExists(name); }
    TRegDataType kind(const char* name) const { return reg.GetDataType(name); }
    std::string text(const std::string& name) const { return reg.ReadString(name); }
    int number(const char* name) const { return reg.ReadInteger(name); }
};

// Takes the entries of the drop-down list and not the text in its edit field. The two can differ:
// after a load that ended early the list is empty while the field still shows the first sample
// address.
std::vector<std::string> history(const TfrmWebsite& w) {
    std::vector<std::string> items;
    for (int i = 0; i < w.urlSelector->count(); ++i)
        items.push_back(w.urlSelector->itemText(i).toStdString());
    return items;
}

std::string textOf(const QLineEdit* box) {
    return box->text().toStdString();
}

// The first start's placement: 600 x 500 at (50, 50), raised to the window's minimum when the
// desktop's font needs more room than that.
QRect defaultPlacement(const TfrmWebsite& w) {
    // The minimum is read from the window itself because it depends on the font of the machine
    // running the test. With a minimum of 640 x 480 the result is 640 x 500 at (50, 50): each side
    // is raised on its own.
    return QRect(50, 50, std::max(600, w.minimumWidth()), std::max(500, w.minimumHeight()));
}

using Settings = WindowTest;

// Runs in two halves on one hive: first what a start without a file shows and writes, then what a
// close stores after nearly every control has been changed.
TEST_F(Settings, FirstStartCreatesTheKeyWithThePlacementAndClosingWritesEveryValue) {
    const std::string home = path("home");
    // No user-dirs.dirs: xdg-user-dir then answers <home>/Desktop, and <home> for the pictures.
    ScopedEnv config("XDG_CONFIG_HOME", home + "/.config");
    // A temporary folder of the test's own, so that an Incoming placed in the temporary folder
    // would differ from the expected path under the home folder.
    ScopedEnv tmp("TMPDIR", makeDir("tmp"));
    // Without this precondition a leftover file would supply stored values and the defaults below
    // would prove nothing.
    ASSERT_FALSE(fileExists(hive));

    TfrmWebsite& w = openWindow();

    EXPECT_TRUE(boxes->shown().empty());
    const QRect placement = defaultPlacement(w);
    EXPECT_EQ(w.geometry(), placement);
    EXPECT_EQ(w.pos(), QPoint(50, 50));
    {
        // Already in the hive before the window is ever shown.
        Stored key;
        // The load has written the placement and, of the values looked up here, nothing else. The
        // remaining settings reach the hive when the window closes, so has() must still say no for
        // them.
        ASSERT_TRUE(key.open);
        EXPECT_EQ(key.number("Top"), 50);
        EXPECT_EQ(key.number("Left"), 50);
        EXPECT_EQ(key.number("Height"), placement.height());
        EXPECT_EQ(key.number("Width"), placement.width());
        EXPECT_FALSE(key.has("Incoming"));
        EXPECT_FALSE(key.has("FitToWindow"));
        EXPECT_FALSE(key.has("WiderPictureSources"));
        EXPECT_FALSE(key.has("MorePictureTypes"));
        EXPECT_FALSE(key.has("ReadMarkup"));
        EXPECT_FALSE(key.has("ConnectionsPerSite"));
    }
    EXPECT_EQ(textOf(w.incomingDir), home + "/Pictures/Gleanery");
    EXPECT_FALSE(fs::exists(home + "/Pictures")) << "made when Go asks, not before";
    EXPECT_EQ(textOf(w.xferDir), home + "/Desktop");
    EXPECT_EQ(textOf(w.Edit1), "");
    EXPECT_EQ(textOf(w.Edit3), "");
    EXPECT_EQ(textOf(w.recurseDepth), "2");
    EXPECT_EQ(textOf(w.minSize), "");
    EXPECT_EQ(textOf(w.waitBetween), "0");
    EXPECT_EQ(w.connectionsBox->value(), 6);
    EXPECT_FALSE(w.isProxy->isChecked());
    EXPECT_TRUE(w.walkOffsite->isChecked());
    EXPECT_TRUE(w.getTwice->isChecked());
    EXPECT_FALSE(w.chkSameName->isChecked());
    EXPECT_FALSE(w.chkMinSize->isChecked());
    EXPECT_TRUE(w.chkWiderSources->isChecked());
    EXPECT_FALSE(w.chkMoreTypes->isChecked());
    EXPECT_FALSE(w.chkReadMarkup->isChecked());
    EXPECT_FALSE(w.FitToWindow1->isChecked());
    EXPECT_FALSE(w.Image1->fitToWindow());
    // With no Item values stored the list is filled with the sample addresses, and the first of
    // them is also the current text.
    EXPECT_EQ(history(w), sampleAddresses());
    EXPECT_EQ(w.urlSelector->currentText().toStdString(), sampleAddresses()[0]);
    for (const std::string& sample : sampleAddresses())
        EXPECT_EQ(sample.find("://"), std::string::npos) << sample;

    // What the user changes is what the close writes.
    w.show();
    w.incomingDir->setText("/data/in");
    w.xferDir->setText("/data/keep");
    w.Edit1->setText("proxy.local");
    w.Edit3->setText("3128");
    w.recurseDepth->setText("3");
    w.minSize->setText("40");
    w.waitBetween->setText("250");
    w.connectionsBox->setValue(3);
    w.isProxy->setChecked(true);
    w.walkOffsite->setChecked(false);
    w.chkMinSize->setChecked(true);
    w.chkWiderSources->setChecked(false);
    w.chkMoreTypes->setChecked(true);
    w.chkReadMarkup->setChecked(true);
    // trigger() flips the action, so the stored result depends on the state before it:
    // FitToWindow1 was off and is saved as 1, Thumbnails1 was on and is saved as 0.
    w.FitToWindow1->trigger();
    w.Thumbnails1->trigger();
    // move() takes x before y, so 70 must come back as Left and 80 as Top; resize() takes the
    // width first, so 720 is Width and 560 is Height. Four different numbers make a mix-up of two
    // values visible.
    w.move(70, 80);
    w.resize(720, 560);
    closeWindow();
    EXPECT_FALSE(window) << "closing frees the window";
    EXPECT_TRUE(boxes->shown().empty());

    Stored key;
    ASSERT_TRUE(key.open);
    // Whatever is typed into an edit box is stored as text, also where it holds a number: Depth is
    // the REG_SZ "3" and not a DWORD. The load refuses a Depth of another kind, so the kind is
    // checked along with the value.
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"Incoming", "/data/in"}, {"Transfer", "/data/keep"},
        {"Proxy", "proxy.local"}, {"ProxyPort", "3128"},
        {"Depth", "3"},           {"MinSize", "40"},
        {"WaitBetweenRequests", "250"},
    };
    for (const auto& [name, value] : texts) {
        EXPECT_EQ(key.kind(name), REG_SZ) << name;
        EXPECT_EQ(key.text(name), value) << name;
    }
    // Check boxes, menu switches, the connections box and the placement are stored as DWORDs.
    // DontGetPicsTwice and DontGetSameName were not touched above, so their 1 and 0 are the first
    // start's states, written out by the close.
    const std::vector<std::pair<const char*, int>> numbers = {
        {"UseProxy", 1},
        {"DontWalkOffsite", 0},
        {"DontGetPicsTwice", 1},
        {"DontGetSameName", 0},
        {"chkMinSize", 1},
        {"WiderPictureSources", 0},
        {"MorePictureTypes", 1},
        {"ReadMarkup", 1},
        {"ConnectionsPerSite", 3},
        {"FitToWindow", 1},
        {"Thumbnails", 0},
        {"Top", 80},
        {"Left", 70},
        {"Height", 560},
        {"Width", 720},
    };
    for (const auto& [name, value] : numbers) {
        EXPECT_EQ(key.kind(name), REG_DWORD) << name;
        EXPECT_EQ(key.number(name), value) << name;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(key.text("Item" + std::to_string(i)), sampleAddresses()[i]);
    // The close writes one value per list entry, numbered from 0. Three samples give Item0 to
    // Item2 and no more.
    EXPECT_FALSE(key.has("Item3"));
}

TEST_F(Settings, StoredValuesComeBackAsTheyWereSaved) {
    // Each value here differs from what a first start would show, so a setting that was not read
    // would fail its check by falling back to the default. The 5, 9 and 3 given to switches test
    // that a number other than 0 counts as on.
    Hive()
        .text("Incoming", "/in")
        .text("Transfer", "/out")
        .text("Proxy", "p")
        .text("ProxyPort", "8080")
        .text("Depth", "0")
        .text("MinSize", "12")
        .text("WaitBetweenRequests", "500")
        .number("ConnectionsPerSite", 4)
        .flags(5, 0, 0, 1, 1)
        .number("WiderPictureSources", 0)
        .number("MorePictureTypes", 9)
        .number("FitToWindow", 3)
        .placement(60, 70, 560, 720)
        .text("Item0", "first.example/")
        .text("Item1", "second.example/");
    TfrmWebsite& w = openWindow();
    EXPECT_TRUE(boxes->shown().empty());
    EXPECT_EQ(textOf(w.incomingDir), "/in");
    EXPECT_EQ(textOf(w.xferDir), "/out");
    EXPECT_EQ(textOf(w.Edit1), "p");
    EXPECT_EQ(textOf(w.Edit3), "8080");
    EXPECT_EQ(textOf(w.recurseDepth), "0") << "a stored 0 is not the default";
    EXPECT_EQ(textOf(w.minSize), "12");
    EXPECT_EQ(textOf(w.waitBetween), "500");
    EXPECT_EQ(w.connectionsBox->value(), 4);
    EXPECT_TRUE(w.isProxy->isChecked()) << "any number but 0 is set";
    EXPECT_FALSE(w.walkOffsite->isChecked());
    EXPECT_FALSE(w.getTwice->isChecked());
    EXPECT_TRUE(w.chkSameName->isChecked());
    EXPECT_TRUE(w.chkMinSize->isChecked());
    EXPECT_FALSE(w.chkWiderSources->isChecked()) << "a stored 0 is not the first start's";
    EXPECT_TRUE(w.chkMoreTypes->isChecked()) << "any number but 0 is on";
    EXPECT_TRUE(w.FitToWindow1->isChecked()) << "any number but 0 is on";
    EXPECT_TRUE(w.Image1->fitToWindow());
    EXPECT_EQ(w.geometry(), QRect(70, 60, 720, 560));
    EXPECT_EQ(history(w), (std::vector<std::string>{"first.example/", "second.example/"}));
    EXPECT_EQ(w.urlSelector->currentText(), "first.example/");

    closeWindow();
    Stored key;
    EXPECT_EQ(key.number("UseProxy"), 1) << "a flag stored as 5 is written back as 1";
    EXPECT_EQ(key.number("FitToWindow"), 1);
    EXPECT_EQ(key.number("WiderPictureSources"), 0);
    EXPECT_EQ(key.number("MorePictureTypes"), 1);
    EXPECT_EQ(key.number("ConnectionsPerSite"), 4);
}

// Each row prepares a hive, opens the window and checks what it shows; `after` checks the hive
// after the window has closed again, when given, with the placement the window had.
struct LoadCase {
    // Becomes the last part of the test's name through the generator at INSTANTIATE_TEST_SUITE_P.
    // GoogleTest accepts letters, digits and underscores there, and two rows must not share a
    // name.
    const char* name;
    std::function<void(Hive&)> prepare;
    std::function<void(const TfrmWebsite&)> check;
    // An empty function, written {} in the table, means that there is nothing to check after the
    // close. The test then leaves the window open. The rectangle is passed in because the window
    // no longer exists when this runs.
    std::function<void(const Stored&, const QRect& shown)> after;
};

// GoogleTest finds this by its argument type and prints the row's name in its messages. Without it
// a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

// Inherits the Settings fixture, so the rows run with the same hive path, message recorder and
// window helpers as the plain tests.
class LoadCases : public Settings, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadCases, Load) {
    {
        // The inner block closes the writer before the window opens the hive.
        Hive h;
        GetParam().prepare(h);
    }
    TfrmWebsite& w = openWindow();
    // The streamed part is evaluated only when the check fails, that is when there is at least one
    // box. That is why front() may be called here although the list is normally empty.
    EXPECT_TRUE(boxes->shown().empty()) << boxes->texts().front().toStdString();
    GetParam().check(w);
    if (GetParam().after) {
        // Copied before the close, because closeWindow() frees the window that w refers to.
        const QRect shown = w.geometry();
        closeWindow();
        GetParam().after(Stored(), shown);
    }
}

// Most rows write a complete set of flags and a complete placement besides the value they are
// about. If one of these were missing, its block would fall back to defaults and blur what the row
// is meant to show. A new row needs the same care.
const LoadCase loadCases[] = {
    {"EmptyDepthBecomesTwoAndMissingMinSizeStaysEmpty",
     [](Hive& h) { h.text("Depth", "").flags(0, 0, 0, 0, 0).placement(50, 50, 500, 600); },
     [](const TfrmWebsite& w) {
         EXPECT_EQ(textOf(w.recurseDepth), "2");
         EXPECT_EQ(textOf(w.minSize), "") << "not the design value";
     },
     {}},
    {"ExpandableStringReadsAsText",
     [](Hive& h) {
         // Written through reg directly, as Hive has no helper for this kind. The text must come
         // back with $HOME still in it: the load accepts the kind but does not expand the
         // variable.
         h.reg.WriteExpandString("Incoming", "$HOME/in");
         h.flags(0, 0, 0, 0, 0).placement(50, 50, 500, 600);
     },
     [](const TfrmWebsite& w) { EXPECT_EQ(textOf(w.incomingDir), "$HOME/in"); },
     {}},
    {"OneMissingFlagTakesTheFlagDefaults",
     [](Hive& h) {
         // DontGetSameName, the fourth of the five, is left out. The load fails there, so UseProxy
         // goes back to off although 1 is stored, and the stored chkMinSize of 1 is not reached.
         h.number("UseProxy", 1)
             .number("DontWalkOffsite", 1)
             .number("DontGetPicsTwice", 1)
             .number("chkMinSize", 1)
             .placement(50, 50, 500, 600);
     },
     [](const TfrmWebsite& w) {
         EXPECT_FALSE(w.isProxy->isChecked());
         EXPECT_TRUE(w.walkOffsite->isChecked());
         EXPECT_TRUE(w.getTwice->isChecked());
         EXPECT_FALSE(w.chkSameName->isChecked()) << "its read failed";
         EXPECT_FALSE(w.chkMinSize->isChecked()) << "never read";
     },
     {}},
    {"LastFlagOfWrongKindKeepsTheFlagsReadBeforeIt",
     [](Hive& h) { h.flags(1, 0, 0, 1, 0).text("chkMinSize", "1").placement(50, 50, 500, 600); },
     [](const TfrmWebsite& w) {
         // Stored are 1, 0, 0, 1 and then a text in the place of the fifth flag. The failure
         // resets the first three to off, on, on, the reverse of what is stored, but does not
         // touch chkSameName, which keeps the 1 read just before. These states depend on the order
         // in which the flags are read.
         EXPECT_FALSE(w.isProxy->isChecked());
         EXPECT_TRUE(w.walkOffsite->isChecked());
         EXPECT_TRUE(w.getTwice->isChecked());
         EXPECT_TRUE(w.chkSameName->isChecked()) << "read before the failure";
         EXPECT_FALSE(w.chkMinSize->isChecked());
     },
     {}},
    {"OnlyWidthMissingTakesTheWholeDefaultPlacementAndWritesItBack",
     [](Hive& h) {
         // Three of the four placement values are present and usable, yet none of them is taken:
         // the window does not open at (20, 10) with a height of 300.
         h.flags(0, 0, 0, 0, 0).number("Top", 10).number("Left", 20).number("Height", 300);
     },
     [](const TfrmWebsite& w) { EXPECT_EQ(w.geometry(), defaultPlacement(w)); },
     [](const Stored& key, const QRect& shown) {
         // The defaults replace the stored 10, 20 and 300. Height and Width are compared with what
         // the window showed, since its minimum may have raised them above 500 and 600.
         EXPECT_EQ(key.number("Top"), 50);
         EXPECT_EQ(key.number("Left"), 50);
         EXPECT_EQ(key.number("Height"), shown.height());
         EXPECT_EQ(key.number("Width"), shown.width());
     }},
    {"PlacementWhollyOffEveryScreenOpensAtTheDefault",
     [](Hive& h) { h.flags(0, 0, 0, 0, 0).placement(40000, 40000, 300, 400); },
     [](const TfrmWebsite& w) { EXPECT_EQ(w.geometry(), defaultPlacement(w)); },
     {}},
    // Partly off its screen it is moved on, whole: the title bar and close button in reach.
    {"PlacementPartlyOffTheScreenIsMovedOnIt",
     [](Hive& h) { h.flags(0, 0, 0, 0, 0).placement(-100, -200, 560, 720); },
     [](const TfrmWebsite& w) {
         // Top -100 and Left -200 lie beyond two edges at once, so the window ends up in the
         // screen's upper left corner with its stored size of 720 x 560. The corner is asked for
         // because the available area need not begin at (0, 0) when the desktop has a panel.
         const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
         EXPECT_EQ(w.geometry(), QRect(screen.topLeft(), QSize(720, 560)));
     },
     {}},
    // Smaller than the window's minimum, where controls would overlap or leave the window:
    // the place is kept, the size raised, and the raised size is what the close keeps.
    {"ASizeBelowTheMinimumIsRaisedToIt",
     [](Hive& h) { h.flags(0, 0, 0, 0, 0).placement(60, 70, 120, 200); },
     [](const TfrmWebsite& w) {
         EXPECT_EQ(w.geometry(), QRect(QPoint(70, 60), w.minimumSize()));
         // Guards the case itself: if the minimum were not larger than the stored 200 x 120,
         // nothing would be raised and the check above would show nothing.
         EXPECT_GT(w.minimumWidth(), 200);
         EXPECT_GT(w.minimumHeight(), 120);
     },
     [](const Stored& key, const QRect& shown) {
         EXPECT_EQ(key.number("Height"), shown.height());
         EXPECT_EQ(key.number("Width"), shown.width());
     }},
    {"ThumbnailsStoredOffStartOff",
     [](Hive& h) { h.flags(1, 0, 0, 1, 1).number("Thumbnails", 0).placement(50, 50, 500, 600); },
     [](const TfrmWebsite& w) { EXPECT_FALSE(w.Thumbnails1->isChecked()); },
     [](const Stored& key, const QRect&) { EXPECT_EQ(key.number("Thumbnails"), 0); }},
    {"ThumbnailsOfAnotherKindAreOn",
     [](Hive& h) { h.flags(1, 0, 0, 1, 1).text("Thumbnails", "0").placement(50, 50, 500, 600); },
     [](const TfrmWebsite& w) { EXPECT_TRUE(w.Thumbnails1->isChecked()); },
     [](const Stored& key, const QRect&) { EXPECT_EQ(key.number("Thumbnails"), 1); }},
    {"FitToWindowOfAnotherKindIsOffAndTheFlagsStand",
     [](Hive& h) { h.flags(1, 0, 0, 1, 1).text("FitToWindow", "1").placement(50, 50, 500, 600); },
     [](const TfrmWebsite& w) {
         EXPECT_FALSE(w.FitToWindow1->isChecked());
         EXPECT_FALSE(w.Image1->fitToWindow());
         // FitToWindow is read apart from the five flags, so its failure does not reset them. The
         // stored 1, 0, 0, 1, 1 differ from the flag defaults in all five places, which makes a
         // reset visible.
         EXPECT_TRUE(w.isProxy->isChecked());
         EXPECT_FALSE(w.walkOffsite->isChecked());
         EXPECT_TRUE(w.chkSameName->isChecked());
         EXPECT_TRUE(w.chkMinSize->isChecked());
     },
     [](const Stored& key, const QRect&) {
         // Here the close replaces the text "1" with the DWORD 0 although the user changed
         // nothing. The picture-search values are treated differently: there a value of another
         // kind stays until its box is changed.
         EXPECT_EQ(key.kind("FitToWindow"), REG_DWORD) << "written back as a flag";
         EXPECT_EQ(key.number("FitToWindow"), 0);
     }},
    {"AHiveWithoutFitToWindowKeepsItsFlags",
     [](Hive& h) { h.flags(0, 1, 0, 1, 0).placement(50, 50, 500, 600); },
     [](const TfrmWebsite& w) {
         EXPECT_FALSE(w.FitToWindow1->isChecked());
         EXPECT_TRUE(w.walkOffsite->isChecked());
         EXPECT_FALSE(w.getTwice->isChecked()) << "not reset to the flags' defaults";
         EXPECT_TRUE(w.chkSameName->isChecked());
     },
     {}},
    // Kept since the picture search could be widened: a hive from before has neither.
    {"PictureSearchBoxesMissingTakeTheirFirstStartStateAndTheFlagsStand",
     [](Hive& h) { h.flags(1, 0, 0, 1, 1).number("FitToWindow", 1).placement(50, 50, 500, 600); },
     [](const TfrmWebsite& w) {
         // On and off are the first start's states for these two boxes. They are applied one by
         // one and without a message, and the load goes on to FitToWindow.
         EXPECT_TRUE(w.chkWiderSources->isChecked());
         EXPECT_FALSE(w.chkMoreTypes->isChecked());
         EXPECT_TRUE(w.isProxy->isChecked());
         EXPECT_FALSE(w.walkOffsite->isChecked());
         EXPECT_FALSE(w.getTwice->isChecked()) << "not reset to the flags' defaults";
         EXPECT_TRUE(w.chkMinSize->isChecked());
         EXPECT_TRUE(w.FitToWindow1->isChecked()) << "read after them";
     },
     [](const Stored& key, const QRect&) {
         // A missing value, unlike one of another kind, is filled in by the close: the states the
         // boxes were given are stored as DWORDs 1 and 0.
         EXPECT_EQ(key.kind("WiderPictureSources"), REG_DWORD);
         EXPECT_EQ(key.number("WiderPictureSources"), 1);
         EXPECT_EQ(key.kind("MorePictureTypes"), REG_DWORD);
         EXPECT_EQ(key.number("MorePictureTypes"), 0);
     }},
    // Of another kind (a hand edit, another program): the first start's state, the load goes
    // on, and the value is left for whoever wrote it.
    {"PictureSearchBoxesOfAnotherKindTakeTheirFirstStartStateAndAreKept",
     [](Hive& h) {
         h.flags(1, 0, 0, 1, 1)
             .text("WiderPictureSources", "0")
             .text("MorePictureTypes", "1")
             .number("FitToWindow", 1)
             .placement(60, 70, 560, 720);
     },
     [](const TfrmWebsite& w) {
         EXPECT_TRUE(w.chkWiderSources->isChecked());
         EXPECT_FALSE(w.chkMoreTypes->isChecked());
         EXPECT_TRUE(w.isProxy->isChecked());
         EXPECT_FALSE(w.getTwice->isChecked());
         EXPECT_TRUE(w.FitToWindow1->isChecked()) << "the load went on";
         EXPECT_EQ(w.geometry(), QRect(70, 60, 720, 560));
     },
     [](const Stored& key, const QRect&) {
         EXPECT_EQ(key.kind("WiderPictureSources"), REG_SZ);
         EXPECT_EQ(key.text("WiderPictureSources"), "0");
         EXPECT_EQ(key.kind("MorePictureTypes"), REG_SZ);
         EXPECT_EQ(key.text("MorePictureTypes"), "1");
     }},
    {"HistoryKeepsTheOrderOfItsIndicesWithoutGaps",
     [](Hive& h) {
         // The items are written out of order and with holes to show that the index decides the
         // order. Item5 is empty and gets no entry. Item7 is taken up but Item8 is not, so the
         // load stops looking after index 7.
         h.flags(0, 0, 0, 0, 0).placement(50, 50, 500, 600);
         h.text("Item2", "two.example/").text("Item0", "zero.example/").text("Item5", "");
         h.text("Item7", "seven.example/").text("Item8", "eight.example/");
     },
     [](const TfrmWebsite& w) {
         EXPECT_EQ(history(w),
                   (std::vector<std::string>{"zero.example/", "two.example/", "seven.example/"}));
         EXPECT_EQ(w.urlSelector->currentText(), "zero.example/");
     },
     [](const Stored& key, const QRect&) {
         // One value per entry; what lies beyond them is left as it was.
         EXPECT_EQ(key.text("Item0"), "zero.example/");
         // The three entries have closed up and are saved as Item0 to Item2, so Item2 changes from
         // two to seven. Item7 was not removed and now holds the same text as Item2.
         EXPECT_EQ(key.text("Item1"), "two.example/");
         EXPECT_EQ(key.text("Item2"), "seven.example/");
         EXPECT_EQ(key.text("Item7"), "seven.example/");
         EXPECT_EQ(key.text("Item8"), "eight.example/");
     }},
};

// The lambda names each instance after its row, so that a single row can be picked out with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Settings, LoadCases, ::testing::ValuesIn(loadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, OlderHistoryValuesBeyondTheEntriesComeBackAtTheNextStart) {
    Hive()
        .flags(0, 0, 0, 0, 0)
        .placement(50, 50, 500, 600)
        .text("Item0", "a/")
        .text("Item1", "b/")
        .text("Item2", "c/")
        .text("Item3", "d/");
    TfrmWebsite& w = openWindow();
    // Index 3 is "d/", the last of the four. The close then writes Item0 to Item2 and does not
    // delete Item3, which is why "d/" is back in the list at the next start. Removing an entry
    // from the list does not remove it from the hive.
    w.urlSelector->removeItem(3); // three entries when the window closes
    w.urlSelector->setItemText(0, "new/");
    closeWindow();
    TfrmWebsite& again = openWindow();
    EXPECT_EQ(history(again), (std::vector<std::string>{"new/", "b/", "c/", "d/"}));
}

TEST_F(Settings, ATextOfAnotherKindEndsTheLoadWithTheErrorReport) {
    // Depth is stored as a DWORD where the load wants text. The values around it are valid, so the
    // checks show where the load stopped: Incoming and Proxy are filled in, while MinSize, the
    // flags, the placement and the history are not, although all of them are stored.
    Hive()
        .text("Incoming", "/in")
        .text("Proxy", "p")
        .number("Depth", 3)
        .text("MinSize", "9")
        .flags(1, 0, 0, 1, 1)
        .placement(60, 70, 400, 500)
        .text("Item0", "stored.example/");
    TfrmWebsite& w = openWindow();
    // ASSERT and not EXPECT, because the next line takes the first element and must not run on an
    // empty list.
    ASSERT_EQ(boxes->shown().size(), 1u);
    const MessageBoxRequest& box = boxes->shown()[0];
    EXPECT_EQ(box.text, "Invalid data type for 'Depth'") << "ends in a quote: no full stop";
    EXPECT_EQ(box.kind, mtError);
    EXPECT_EQ(box.title, "Gleanery!");
    // Filled before the failure; everything after keeps its state from the layout.
    EXPECT_EQ(textOf(w.incomingDir), "/in");
    EXPECT_EQ(textOf(w.Edit1), "p");
    EXPECT_EQ(textOf(w.recurseDepth), "");
    EXPECT_EQ(textOf(w.minSize), "");
    EXPECT_FALSE(w.isProxy->isChecked());
    EXPECT_FALSE(w.chkSameName->isChecked());
    // The stored placement of 500 x 400 at (70, 60) is ignored, and so are the first start's 600 x
    // 500: the load ended before either could be applied, so the layout's own rectangle remains.
    EXPECT_EQ(w.geometry(), QRect(25, 25, 758, 596));
    EXPECT_EQ(w.urlSelector->count(), 0);
    EXPECT_EQ(w.urlSelector->currentText().toStdString(), sampleAddresses()[0]);
    // And the window opens normally.
    w.show();
    EXPECT_TRUE(w.isVisible());
}

// The first Incoming is Gleanery's own folder in the user's pictures folder, never the shared
// temporary one: as user-dirs names the pictures folder, and ~/Pictures where it names none or
// turns it off (the home folder itself), also when the hive is there but cannot be read.
TEST_F(Settings, TheFirstIncomingIsGleanerysOwnFolderInThePictures) {
    struct Case {
        const char* what;
        const char* userDirs; // user-dirs.dirs, or nullptr for none
        const char* hive;     // the hive's text, or nullptr for none
        const char* incoming; // under HOME
    };
    // In the damaged row the file text holds a single backslash before the t, an escape the hive
    // format does not know. The whole file then counts as unreadable, and Incoming takes the
    // default built from user-dirs, not the text in the hive.
    const Case cases[] = {
        {"no user-dirs", nullptr, nullptr, "/Pictures/Gleanery"},
        {"pictures named", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr, "/Bilder/Gleanery"},
        {"pictures turned off", "XDG_PICTURES_DIR=\"$HOME/\"\n", nullptr, "/Pictures/Gleanery"},
        {"damaged hive", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\Gleanery]\n\"Incoming\"=\"c:\\temp\"\n",
         "/Bilder/Gleanery"},
        {"Incoming empty in the hive", nullptr,
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\Gleanery]\n\"Incoming\"=\"\"\n",
         "/Pictures/Gleanery"},
    };
    const std::string home = path("home");
    ScopedEnv config("XDG_CONFIG_HOME", home + "/.config");
    ScopedEnv tmp("TMPDIR", makeDir("tmp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // fs::remove does not complain when there is nothing to remove, so the same clean-up
        // serves the first round and those after it.
        fs::remove(home + "/.config/user-dirs.dirs");
        if (c.userDirs) {
            makeDir("home/.config");
            writeText(home + "/.config/user-dirs.dirs", c.userDirs);
        }
        fs::remove(hive);
        // Closing a window whose hive could not be read leaves this file behind. It is removed so
        // that the rows after the damaged one start without it.
        fs::remove(hive + ".session");
        if (c.hive)
            writeText(hive, c.hive);
        TfrmWebsite& w = openWindow();
        EXPECT_EQ(textOf(w.incomingDir), home + c.incoming);
        closeWindow();
        // The damaged row puts up message boxes when it opens and when it closes. Clearing the
        // recorder keeps them out of the next round.
        boxes->clear();
    }
}

TEST_F(Settings, AKeyThatCannotBeCreatedEndsTheLoadAtTheFirstPlacementWrite) {
    // A hive with its heading but no Gleanery key, made read-only on the next line. It can be read
    // without an error, so what fails is creating the key, not parsing the file.
    writeText(hive, "REGEDIT4\n\n");
    fs::permissions(hive, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ScopedEnv config("XDG_CONFIG_HOME", path("home/.config"));
    TfrmWebsite& w = openWindow();
    ASSERT_EQ(boxes->shown().size(), 1u);
    EXPECT_EQ(boxes->shown()[0].text, "Failed to set data for 'Top'");
    EXPECT_EQ(boxes->shown()[0].kind, mtError);
    // The settings that come before the placement have taken their defaults by the time the write
    // of Top fails. The history comes after it and gets no entries, not even the samples of a
    // first start.
    EXPECT_EQ(textOf(w.incomingDir), path("home/Pictures/Gleanery"));
    EXPECT_EQ(textOf(w.recurseDepth), "2");
    EXPECT_TRUE(w.walkOffsite->isChecked());
    EXPECT_EQ(w.geometry(), defaultPlacement(w));
    EXPECT_EQ(w.urlSelector->count(), 0) << "the history stays empty";
    EXPECT_EQ(w.urlSelector->currentText().toStdString(), sampleAddresses()[0]);

    // The save cannot open the key either: nothing written, nothing reported.
    boxes->clear();
    // The failure at the load was reported, but this one is silent: a key that cannot be opened
    // ends the save before a value is tried. Compare the next test, where the key exists and the
    // refused write does bring up a box.
    closeWindow();
    EXPECT_TRUE(boxes->shown().empty());
    EXPECT_EQ(readText(hive), "REGEDIT4\n\n");
}

TEST_F(Settings, ARefusedWriteOnCloseShowsThePlainBoxAndTheWindowStillCloses) {
    Hive().text("Incoming", "/in").flags(0, 0, 0, 0, 0).placement(50, 50, 500, 600);
    TfrmWebsite& w = openWindow();
    ASSERT_TRUE(boxes->shown().empty());
    const std::string before = readText(hive);
    // The rights are taken away only now, after the window has loaded without a message, so the
    // failure belongs to the close alone. The changed Incoming is the first write to be refused,
    // and one box is shown, not one for each value.
    fs::permissions(hive, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    w.incomingDir->setText("/changed");
    closeWindow();
    EXPECT_FALSE(window);
    ASSERT_EQ(boxes->shown().size(), 1u);
    const MessageBoxRequest& box = boxes->shown()[0];
    EXPECT_EQ(box.text, "Failed to set data for 'Incoming'") << "the message unchanged";
    EXPECT_EQ(box.kind, mtCustom) << "no icon";
    EXPECT_EQ(box.title, "Gleanery!");
    EXPECT_EQ(readText(hive), before);
}

TEST_F(Settings, AKeyDeletedWhileTheProgramRanIsNotWrittenAgain) {
    Hive().flags(0, 0, 0, 0, 0).placement(50, 50, 500, 600);
    openWindow();
    // Replaces the hive under the running window with a file that is valid but holds another
    // program's key. The close opens its key without creating it, finds none and ends quietly, so
    // settings deleted on purpose do not come back.
    writeText(hive, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\Other]\n\"x\"=\"1\"\n");
    closeWindow();
    EXPECT_TRUE(boxes->shown().empty());
    Stored key;
    EXPECT_FALSE(key.open);
}

// The load ends at a value of the wrong kind; the close must not write the empty boxes over it
// and the values after it, yet what the user changed is saved.
TEST_F(Settings, AValueThatCouldNotBeReadKeepsItsStoredValueThroughAClose) {
    // Incoming is the first value read, so the load ends before it has filled in a single setting.
    // The boxes then hold states that were not loaded, and a close that simply saved them would
    // wipe out the valid values stored here.
    Hive()
        .number("Incoming", 1)
        .text("Transfer", "/keep")
        .text("Proxy", "p")
        .text("Depth", "4")
        .flags(1, 0, 0, 1, 1)
        .number("WiderPictureSources", 0)
        .number("MorePictureTypes", 1)
        .number("ConnectionsPerSite", 2)
        .number("FitToWindow", 1)
        .placement(60, 70, 560, 720)
        .text("Item0", "first.example/")
        .text("Item1", "second.example/");
    TfrmWebsite& w = openWindow();
    ASSERT_EQ(boxes->texts(), (std::vector<QString>{"Invalid data type for 'Incoming'"}));
    EXPECT_EQ(w.connectionsBox->value(), 6) << "never read: the box as it was made";
    EXPECT_TRUE(w.chkWiderSources->isChecked()) << "never read: the box as it was made";
    EXPECT_EQ(textOf(w.xferDir), "") << "never read";
    const std::string before = readText(hive);
    closeWindow();
    // Comparing the whole text of the file also covers the placement and the history, and shows
    // that no value was added.
    EXPECT_EQ(readText(hive), before) << "nothing the user left alone is written";

    TfrmWebsite& again = openWindow();
    // The second start fails at Incoming again, so these edits are made in boxes that were not
    // loaded. The close must tell them from the untouched ones: the former are written, the latter
    // leave the hive as it is.
    again.Edit1->setText("changed.proxy");
    again.recurseDepth->setText("7");
    again.walkOffsite->setChecked(true);
    again.connectionsBox->setValue(3);
    again.urlSelector->addItem("typed.example/");
    closeWindow();
    Stored key;
    ASSERT_TRUE(key.open);
    EXPECT_EQ(key.kind("Incoming"), REG_DWORD) << "the value at fault stays as it was";
    EXPECT_EQ(key.number("Incoming"), 1);
    EXPECT_EQ(key.text("Transfer"), "/keep");
    EXPECT_EQ(key.text("Proxy"), "changed.proxy");
    EXPECT_EQ(key.text("Depth"), "7");
    EXPECT_EQ(key.number("UseProxy"), 1);
    EXPECT_EQ(key.number("DontWalkOffsite"), 1) << "changed";
    EXPECT_EQ(key.number("DontGetPicsTwice"), 0);
    EXPECT_EQ(key.number("FitToWindow"), 1);
    EXPECT_EQ(key.number("WiderPictureSources"), 0);
    EXPECT_EQ(key.number("MorePictureTypes"), 1);
    EXPECT_EQ(key.number("ConnectionsPerSite"), 3) << "changed";
    EXPECT_EQ(key.number("Top"), 60);
    EXPECT_EQ(key.number("Width"), 720);
    // The list was empty when the address was added, so it is the one entry and takes Item0,
    // replacing "first.example/". Item1 lies past the end of the list and stays.
    EXPECT_EQ(key.text("Item0"), "typed.example/") << "the history the user made";
    EXPECT_EQ(key.text("Item1"), "second.example/") << "beyond the entries, as ever";
}

// A picture-search value of another kind stays through a close only while its box is left as
// the load set it: a box the user changed is saved as a flag.
TEST_F(Settings, APictureSearchValueOfAnotherKindIsReplacedOnceItsBoxIsChanged) {
    Hive()
        .flags(0, 1, 1, 0, 0)
        .text("WiderPictureSources", "off")
        .number("MorePictureTypes", 0)
        .placement(50, 50, 500, 600);
    TfrmWebsite& w = openWindow();
    ASSERT_TRUE(w.chkWiderSources->isChecked());
    // The load has ticked this box because the text "off" is of another kind. Taking the tick away
    // is the change that lets the close replace the text with a DWORD, here 0.
    w.chkWiderSources->setChecked(false);
    w.chkMoreTypes->setChecked(true);
    closeWindow();
    {
        // The block ends the reader before the next window opens the hive.
        Stored key;
        EXPECT_EQ(key.kind("WiderPictureSources"), REG_DWORD);
        EXPECT_EQ(key.number("WiderPictureSources"), 0);
        EXPECT_EQ(key.number("MorePictureTypes"), 1);
    }
    TfrmWebsite& again = openWindow();
    EXPECT_FALSE(again.chkWiderSources->isChecked());
    EXPECT_TRUE(again.chkMoreTypes->isChecked());
}

// Kept since the walk could fetch over several connections: a hive from before has none (the
// first start's 6), a number past either end of the box's range becomes that end, and one of
// another kind gives 6 and stays in the hive until the box is changed.
TEST_F(Settings, ConnectionsPerSiteIsReadIntoTheBoxesRange) {
    struct Case {
        const char* what;
        std::function<void(Hive&)> store;
        int shown;
        TRegDataType keptKind; // what the close leaves in the hive
        int keptNumber;        // for a REG_DWORD
    };
    // Builds a function for one table row. The inner lambda copies n, because it is called long
    // after number() has returned.
    const auto number = [](int n) { return [n](Hive& h) { h.number("ConnectionsPerSite", n); }; };
    const Case cases[] = {
        {"missing", [](Hive&) {}, 6, REG_DWORD, 6},
        {"the fewest", number(1), 1, REG_DWORD, 1},
        {"the most", number(16), 16, REG_DWORD, 16},
        {"zero", number(0), 1, REG_DWORD, 1},
        {"negative", number(-3), 1, REG_DWORD, 1},
        {"one too many", number(17), 16, REG_DWORD, 16},
        {"far too many", number(100000), 16, REG_DWORD, 16},
        {"of another kind", [](Hive& h) { h.text("ConnectionsPerSite", "4"); }, 6, REG_SZ, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // The form with an error code does not throw. In the first round there is no hive yet to
        // remove.
        fs::remove(hive, ec);
        {
            Hive h;
            h.flags(0, 1, 1, 0, 0).placement(50, 50, 500, 600);
            c.store(h);
        }
        TfrmWebsite& w = openWindow();
        EXPECT_TRUE(boxes->shown().empty());
        EXPECT_EQ(w.connectionsBox->value(), c.shown);
        // Asks through the CrawlHost interface as well, so that the number given out there agrees
        // with the one in the box: a stored 17 gives 16 in both places.
        EXPECT_EQ(static_cast<CrawlHost&>(w).connectionsPerSite(), c.shown);
        EXPECT_TRUE(w.walkOffsite->isChecked()) << "the load went on";
        closeWindow();
        Stored key;
        EXPECT_EQ(key.kind("ConnectionsPerSite"), c.keptKind);
        // A number is brought into the range 1 to 16 and written back that way, so -3 is stored as
        // 1 after the close. The text "4" is neither converted nor replaced, and the box shows 6
        // meanwhile.
        if (c.keptKind == REG_DWORD)
            EXPECT_EQ(key.number("ConnectionsPerSite"), c.keptNumber);
        else
            EXPECT_EQ(key.text("ConnectionsPerSite"), "4");
    }
    // The value of another kind, still in the hive, gives way once the box is changed.
    TfrmWebsite& w = openWindow();
    // Relies on the row of another kind being the last in the table: its text "4" is what the hive
    // still holds here. A row added after it would leave a number, and this part would no longer
    // test the replacement.
    w.connectionsBox->setValue(2);
    closeWindow();
    {
        Stored key;
        EXPECT_EQ(key.kind("ConnectionsPerSite"), REG_DWORD);
        EXPECT_EQ(key.number("ConnectionsPerSite"), 2);
    }
    EXPECT_EQ(openWindow().connectionsBox->value(), 2);
}

TEST_F(Settings, ADamagedHiveIsReportedLeftUntouchedAndTheSessionSavedBesideIt) {
    const std::string damaged = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\Gleanery]\n"
                                "\"Depth\"=\"3\"\n\"Incoming\"=\"c:\\temp\"\n";
    writeText(hive, damaged);
    TfrmWebsite& w = openWindow();
    ASSERT_EQ(boxes->shown().size(), 1u);
    const std::string opened = boxes->shown()[0].text.toStdString();
    EXPECT_NE(opened.find(hive), std::string::npos) << opened;
    EXPECT_NE(opened.find("line 5: unknown escape \\t"), std::string::npos) << opened;
    EXPECT_NE(opened.find("leaves the file as it is"), std::string::npos) << opened;
    EXPECT_EQ(boxes->shown()[0].kind, mtError);
    // Depth is stored as "3" on a line that is itself in order, yet 2 is shown. One bad line makes
    // the load set the whole file aside, and nothing is taken from the part before it.
    EXPECT_EQ(textOf(w.recurseDepth), "2") << "the first start's settings";

    boxes->clear();
    w.recurseDepth->setText("5");
    closeWindow();
    // Byte for byte the same as before, so that a user can still mend the file by hand and get the
    // old settings back.
    EXPECT_EQ(readText(hive), damaged);
    const std::string session = hive + ".session";
    ASSERT_EQ(boxes->shown().size(), 1u);
    const std::string closed = boxes->shown()[0].text.toStdString();
    EXPECT_EQ(closed, "The settings file " + hive +
                          " could not be read, so Gleanery left it untouched. This session's "
                          "settings were saved in " +
                          session + " instead.");
    Stored saved(session);
    ASSERT_TRUE(saved.open);
    EXPECT_EQ(saved.text("Depth"), "5");
    // The session file holds the full set of settings and not just the changed one: the wait and
    // the offsite flag were left at their first start's states and are stored all the same.
    EXPECT_EQ(saved.text("WaitBetweenRequests"), "0");
    EXPECT_EQ(saved.number("DontWalkOffsite"), 1);
}

// Something at the hive's path that is no file must not hold the window up (a FIFO would
// wait for a writer for ever): it is refused at once, and left as it is.
TEST_F(Settings, AHivePathThatIsNoRegularFileIsRefusedAtOnce) {
    struct Case {
        // Used twice: as the trace for the row and as the wording expected in brackets in the
        // message. Changing it for readability would break the check.
        const char* what;
        // Returns nothing because ASSERT macros need a function without a result. A failure inside
        // leaves just this function; the loop goes on to the checks after it.
        std::function<void(const std::string&)> make;
        bool (*stillThere)(const fs::path&);
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // The row before may have left a folder here, so remove_all is used, and the error code
        // keeps a missing path from throwing.
        fs::remove_all(hive, ec);
        fs::remove(hive + ".session", ec);
        c.make(hive);
        boxes->clear();
        openWindow();
        ASSERT_EQ(boxes->shown().size(), 1u);
        const std::string opened = boxes->shown()[0].text.toStdString();
        EXPECT_NE(opened.find(hive + " is not a regular file (" + c.what + ")"), std::string::npos)
            << opened;
        boxes->clear();
        closeWindow();
        EXPECT_TRUE(c.stillThere(hive));
        // The one box at the close fits the session file checked next: the settings go beside the
        // path, as they do for a damaged hive.
        EXPECT_EQ(boxes->shown().size(), 1u);
        EXPECT_TRUE(Stored(hive + ".session").open);
    }
}

// Two programs on one hive: the first owns it until it has saved; the second starts with the
// settings, says that it will not save, and does not.
TEST_F(Settings, ASecondWindowOnTheSameHiveSavesNothingOverTheFirst) {
    Hive().text("Incoming", "/in").flags(0, 0, 0, 0, 0).placement(50, 50, 500, 600);
    TfrmWebsite& first = openWindow();
    ASSERT_TRUE(boxes->shown().empty());

    // Made directly and not through openWindow(), which looks after the fixture's one window, here
    // the first. The QPointer becomes null when the window is deleted, and that is how the end of
    // the second is checked.
    QPointer<TfrmWebsite> second = new TfrmWebsite;
    ASSERT_EQ(boxes->shown().size(), 1u);
    EXPECT_EQ(boxes->shown()[0].text.toStdString(),
              "Another Gleanery is using the settings in " + hive +
                  ". This window starts with them, but what you change in it is not saved "
                  "when it closes.");
    EXPECT_EQ(boxes->shown()[0].kind, mtWarning);
    EXPECT_EQ(textOf(second->incomingDir), "/in");
    second->incomingDir->setText("/second");
    second->urlSelector->addItem("second.example/");
    const std::string before = readText(hive);
    second->close();
    // Closing only schedules the deletion, and no event loop is running here to carry it out.
    // Sending the pending DeferredDelete events does it at once, before the check that the window
    // is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
    EXPECT_EQ(readText(hive), before);

    // The first window can still save after the second has come and gone, so the close of the
    // second has not ended the first one's hold on the hive.
    first.incomingDir->setText("/first");
    closeWindow();
    EXPECT_EQ(Stored().text("Incoming"), "/first");

    // Once the first has closed, the hive is free again.
    boxes->clear();
    // No warning about another Gleanery this time: the hold ends with the window that had it.
    openWindow();
    EXPECT_TRUE(boxes->shown().empty());
}

} // namespace
