// The main window as a person meets it: its controls, menus and shortcuts, Enter pressing Go,
// closing, Exit, and the help page opened through the redirect page in the runtime directory.
#include "window_helpers.h"

#include "about_dlg.h"
#include "choose_dir.h"
#include "message_recorder.h"

#include "picture_view.h"
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

using MainWindow = WindowTest;

struct Placed {
    const char* name;
    QWidget* widget;
    // Relative to the widget's parent, as QWidget::x() and y() are. Rows from different parents
    // may therefore seem to overlap: Button2 at (40, 8) and urlSelector at (64, 16) are no
    // conflict.
    QRect at;
    const char* caption; // nullptr: not checked
    const char* hint;    // nullptr: none
};

// Check boxes are QAbstractButtons, so the first cast covers them too. A line edit, combo box or
// progress bar falls through to a null QString, which is why their rows in the table must leave
// the caption nullptr.
QString captionOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return {};
}

// The design is kept as one table and compared widget by widget; the labels, the tabs and the idle
// state of the crawl follow. A control that is moved or reworded on purpose needs its row here
// changed with it.
TEST_F(MainWindow, ControlsSitAtTheirPlacesWithTheirCaptionsAndHints) {
    TfrmWebsite& w = openWindow();
    const std::vector<Placed> controls = {
        {"Button2",
         w.Button2,
         {40, 8, 75, 25},
         "&Move Image",
         "Move hilited image from Incoming to Xfer directory"},
        {"Button3",
         w.Button3,
         {136, 8, 89, 25},
         "Move &All Images",
         "Move all images in Incoming directory to Xfer directory"},
        {"Button4", w.Button4, {240, 8, 75, 25}, "&Delete Image", "Delete hilited image from disk"},
        {"Button5",
         w.Button5,
         {328, 8, 97, 25},
         "D&elete All Images",
         "Delete all images in Incoming directory from disk"},
        {"btnDisplay",
         w.btnDisplay,
         {432, 8, 137, 25},
         "Display &Images in Directory",
         "Read all images in Incoming directory and put in display list"},
        {"urlSelector",
         w.urlSelector,
         {64, 16, 369, 21},
         nullptr,
         "Type in a URL or select from the list"},
        {"btnGo", w.btnGo, {440, 14, 57, 25}, "&Go!", "Start collecting images off website"},
        {"btnStop", w.btnStop, {504, 14, 57, 25}, "&Stop", "Abort transfer."},
        {"incomingDir",
         w.incomingDir,
         {64, 50, 369, 21},
         nullptr,
         "This is the \"incoming\" directory where images are stored as they're downloaded."},
        {"Browse",
         w.Browse,
         {440, 48, 57, 25},
         "Browse",
         "Select a new \"incoming\" directory to store downloaded images."},
        {"xferDir",
         w.xferDir,
         {64, 82, 369, 21},
         nullptr,
         "Enter the path where you'd like to move images to."},
        {"Button1",
         w.Button1,
         {440, 80, 57, 25},
         "Browse",
         "Choose the directory to where you want to move images you want to keep."},
        {"recurseDepth",
         w.recurseDepth,
         {64, 112, 25, 21},
         nullptr,
         "How many links to follow off main URL."},
        {"ProgressBar1",
         w.ProgressBar1,
         {440, 112, 153, 25},
         nullptr,
         "Displays how much of current file has been downloaded"},
        {"walkOffsite",
         w.walkOffsite,
         {8, 16, 121, 17},
         "Don't Walk Offsite",
         "When following links, OK to move off primary website you gave?"},
        {"getTwice",
         w.getTwice,
         {7, 40, 242, 17},
         "Don't download pics twice during this session",
         "If the exact same link to an image is encountered, it's only downloaded the first "
         "time"},
        {"chkSameName",
         w.chkSameName,
         {7, 64, 290, 17},
         "Don't download any pics if name is already in Incoming directory",
         "If the graphic file name already exists, don't download it"},
        {"chkMinSize",
         w.chkMinSize,
         {8, 88, 145, 17},
         "Minimum picture size (Kb):",
         "If a picture is less than this many Kilobytes, don't download it"},
        {"isProxy", w.isProxy, {8, 114, 81, 17}, "Use Proxy:", nullptr},
        {"Edit1",
         w.Edit1,
         {88, 112, 161, 21},
         nullptr,
         "If you have a firewall, enter your proxy here."},
        {"Edit3",
         w.Edit3,
         {336, 112, 41, 21},
         nullptr,
         "If you have a firewall, enter the proxy port here."},
    };
    for (const Placed& c : controls) {
        SCOPED_TRACE(c.name);
        // An ASSERT, not an EXPECT: every check below dereferences the widget, so a missing one
        // has to end the test here. The trace above puts the control's name into the failure.
        ASSERT_NE(c.widget, nullptr);
        // Positions are the design's; check boxes and the gallery's buttons may be wider (and
        // those buttons further right) to fit their captions in the desktop's font.
        const bool mayGrow = qobject_cast<QCheckBox*>(c.widget) || c.widget->parent() == w.Panel2;
        // The vertical place is exact for every control; only x and width are given any freedom
        // below.
        EXPECT_EQ(c.widget->y(), c.at.y());
        EXPECT_EQ(c.widget->height(), c.at.height());
        if (mayGrow) {
            // The design is a lower bound here. With walkOffsite, designed 121 wide, a width of
            // 140 passes as long as its size hint is no more than 140; a width of 121 fails if the
            // caption needs 130, since it would be cut off.
            EXPECT_GE(c.widget->x(), c.at.x());
            EXPECT_GE(c.widget->width(), c.at.width());
            EXPECT_GE(c.widget->width(), c.widget->sizeHint().width());
        } else {
            EXPECT_EQ(c.widget->x(), c.at.x());
            EXPECT_EQ(c.widget->width(), c.at.width());
        }
        if (c.caption) {
            EXPECT_EQ(captionOf(c.widget), QString::fromUtf8(c.caption));
        }
        // A row without a hint demands an empty tool tip instead of skipping the check, so isProxy
        // fails if it ever gains one. A null QString compares equal to an empty one.
        EXPECT_EQ(c.widget->toolTip(), c.hint ? QString::fromUtf8(c.hint) : QString());
    }
    // Labels get no room to grow: position and text must match exactly. The text is also the
    // failure message, so a failure of progressLabel, whose text is empty, shows no name.
    const std::vector<std::pair<QLabel*, std::pair<QPoint, const char*>>> labels = {
        {w.lblURL, {{21, 20}, "http://"}},   {w.lblDirectory, {{9, 54}, "Incoming:"}},
        {w.Label1, {{12, 86}, "Transfer:"}}, {w.progressLabel, {{512, 88}, ""}},
        {w.Depth, {{16, 116}, "Depth:"}},    {w.Label2, {{272, 116}, "Proxy Port:"}},
    };
    for (const auto& [l, expected] : labels) {
        EXPECT_EQ(l->pos(), expected.first) << expected.second;
        EXPECT_EQ(l->text(), QString::fromUtf8(expected.second));
    }
    EXPECT_EQ(w.minSize->y(), 86);
    EXPECT_TRUE(w.minSize->toolTip().isEmpty());
    EXPECT_EQ(w.ProgressBar1->minimum(), 0);
    EXPECT_EQ(w.ProgressBar1->maximum(), 100);
    EXPECT_TRUE(w.btnGo->isDefault());
    EXPECT_EQ(w.windowTitle(), "Gleanery!");

    ASSERT_EQ(w.PageControl1->count(), 4);
    const char* tabs[] = {"Site", "Options", "Log", "Support"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.PageControl1->tabText(i), tabs[i]);
    EXPECT_EQ(w.PageControl1->currentWidget(), w.Site);
    EXPECT_EQ(w.PageControl1->height(), 209);
    EXPECT_EQ(w.imageList->width(), 160);
    EXPECT_EQ(w.Panel2->height(), 41);
    EXPECT_EQ(w.Image1->pos(), QPoint(5, 5));
    EXPECT_TRUE(w.textLog->toPlainText().isEmpty());
    // The Support lines: three, separated by empty lines, each ending in an address.
    const QStringList support = w.Memo1->toPlainText().split('\n');
    // Three lines with an empty line between each pair split into five entries: text at 0, 2 and
    // 4, empty ones at 1 and 3. A trailing newline would make a sixth and fail. The ASSERT also
    // protects the indexing below.
    ASSERT_EQ(support.size(), 5);
    for (int i : {0, 2, 4})
        EXPECT_TRUE(support[i].section(' ', -1).contains('@')) << support[i].toStdString();
    EXPECT_TRUE(support[1].isEmpty() && support[3].isEmpty());
    // Opening the window must not start anything: no stop requested, no login given, both lists
    // empty and no run going.
    EXPECT_FALSE(w.crawl().stopWalk);
    EXPECT_FALSE(w.crawl().loginGiven);
    EXPECT_EQ(w.crawl().visitedPages.Count(), 0u);
    EXPECT_EQ(w.crawl().fetchedImages.Count(), 0u);
    EXPECT_FALSE(w.crawl().running());
}

// The two picture-search boxes: on the Options tab in a column beside the top two rows, in
// their first-start state, and the crawl reads each as it stands at the moment it asks.
TEST_F(MainWindow, ThePictureSearchBoxesStartAsAFirstStartHasThemAndTheCrawlReadsThemLive) {
    TfrmWebsite& w = openWindow();
    // isVisible() is true only when all ancestors are visible as well, so the window has to be
    // shown and the Options tab made current before the boxes are examined.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.PageControl1->setCurrentWidget(w.Options);
    CrawlHost& host = w;
    // One row ties a box to the CrawlHost question that must answer for it. The question is a
    // pointer to member, called below on host, which is the window itself seen through its
    // CrawlHost base.
    struct Box {
        QCheckBox* box;
        const char* caption;
        bool firstStart;
        QCheckBox* besideRow; // the row's own box, on the left
        bool (CrawlHost::*read)();
    };
    const Box pictureBoxes[] = {
        {w.chkWiderSources, "Find pictures in srcset, lazy-loading and style attributes", true,
         w.walkOffsite, &CrawlHost::widerPictureSourcesChecked},
        {w.chkMoreTypes, "Also collect .jpeg and .png", false, w.getTwice,
         &CrawlHost::morePictureTypesChecked},
    };
    for (const Box& b : pictureBoxes) {
        SCOPED_TRACE(b.caption);
        ASSERT_NE(b.box, nullptr);
        EXPECT_EQ(b.box->parentWidget(), w.Options);
        EXPECT_EQ(b.box->text(), QString::fromUtf8(b.caption));
        EXPECT_FALSE(b.box->toolTip().isEmpty());
        EXPECT_EQ(b.box->y(), b.besideRow->y());
        EXPECT_EQ(b.box->x(), w.chkWiderSources->x()) << "one column";
        EXPECT_GT(b.box->x(), b.besideRow->x() + b.besideRow->width());
        EXPECT_TRUE(b.box->isVisible());
        EXPECT_EQ(b.box->isChecked(), b.firstStart);
        EXPECT_EQ((host.*b.read)(), b.firstStart);
        // The mouse click flips the box and the Space key flips it back, so both ways of operating
        // it are tried and each box ends in its first-start state. The check of independence after
        // the loop starts from that state.
        QTest::mouseClick(b.box, Qt::LeftButton);
        EXPECT_EQ((host.*b.read)(), !b.firstStart) << "as the box stands now";
        QTest::keyClick(b.box, Qt::Key_Space);
        EXPECT_EQ((host.*b.read)(), b.firstStart);
    }
    // How pages are read: a row of its own below the wait, off at first.
    ASSERT_NE(w.chkReadMarkup, nullptr);
    EXPECT_EQ(w.chkReadMarkup->parentWidget(), w.Options);
    EXPECT_EQ(w.chkReadMarkup->text(),
              QString::fromUtf8("Read pages as markup (skip scripts, comments and text; any quotes)"));
    EXPECT_FALSE(w.chkReadMarkup->toolTip().isEmpty());
    // bottom() is y + height - 1, the last pixel row of the wait box, so a strictly greater y
    // means that the two do not overlap.
    EXPECT_GT(w.chkReadMarkup->y(), w.waitBetween->geometry().bottom());
    EXPECT_TRUE(w.chkReadMarkup->isVisible());
    EXPECT_FALSE(host.readMarkupChecked());
    QTest::mouseClick(w.chkReadMarkup, Qt::LeftButton);
    EXPECT_TRUE(host.readMarkupChecked());
    w.chkReadMarkup->setChecked(false);
    // Each read follows its own box only.
    w.chkMoreTypes->setChecked(true);
    // The loop left the wider sources on and the extra types off. Switching the second on must
    // leave the first on, and switching the first off must leave the second on; reads that were
    // crossed or shared would fail one of these.
    EXPECT_TRUE(host.widerPictureSourcesChecked());
    w.chkWiderSources->setChecked(false);
    EXPECT_TRUE(host.morePictureTypesChecked());
    EXPECT_FALSE(host.widerPictureSourcesChecked());
}

// "Connections per site:" on the wait's row of the Options tab, its caption beside it; it holds
// 1 to 16, starts at 6, and the crawl reads it as it stands when it asks.
TEST_F(MainWindow, TheConnectionsBoxHoldsOneToSixteenAndTheCrawlReadsItLive) {
    TfrmWebsite& w = openWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.PageControl1->setCurrentWidget(w.Options);
    CrawlHost& host = w;
    ASSERT_NE(w.connectionsBox, nullptr);
    EXPECT_EQ(w.connectionsBox->parentWidget(), w.Options);
    EXPECT_EQ(w.connectionsLabel->text(), "Connections per site:");
    EXPECT_EQ(w.connectionsLabel->y(), w.waitLabel->y());
    EXPECT_EQ(w.connectionsBox->y(), w.waitBetween->y());
    EXPECT_GT(w.connectionsLabel->x(), w.waitBetween->x() + w.waitBetween->width());
    EXPECT_GE(w.connectionsBox->x(), w.connectionsLabel->x() + w.connectionsLabel->width());
    EXPECT_FALSE(w.connectionsBox->toolTip().isEmpty());
    EXPECT_TRUE(w.connectionsBox->isVisible());
    EXPECT_EQ(host.connectionsPerSite(), 6);

    // Selecting everything first makes the keys replace the old value; otherwise they would be
    // inserted into it. The keys arrive one at a time, so the spin box validates after each
    // character.
    const auto typeOver = [&](const char* keys) {
        w.connectionsBox->selectAll();
        QTest::keyClicks(w.connectionsBox, keys);
    };
    // The steps share one box and build on each other: "now" is the value after this step, given
    // all those before it. Reordering or removing a step changes the values expected later.
    struct Step {
        const char* what;
        std::function<void()> act;
        int now;
    };
    // Up takes 12 to 13. Typing 99 leaves 9: the first 9 is within range, the second would make
    // 99, above 16, and is refused. setValue clamps instead of refusing, so 40 becomes 16 and 0
    // becomes 1. A further Up at 16 or Down at 1 stays put, which shows that the box does not wrap
    // round.
    const Step steps[] = {
        {"typed", [&] { typeOver("12"); }, 12},
        {"stepped up", [&] { QTest::keyClick(w.connectionsBox, Qt::Key_Up); }, 13},
        {"typed past the most", [&] { typeOver("99"); }, 9},
        {"set past the most", [&] { w.connectionsBox->setValue(40); }, 16},
        {"stepped up at the most", [&] { QTest::keyClick(w.connectionsBox, Qt::Key_Up); }, 16},
        {"set below the fewest", [&] { w.connectionsBox->setValue(0); }, 1},
        {"stepped down at the fewest", [&] { QTest::keyClick(w.connectionsBox, Qt::Key_Down); }, 1},
    };
    w.connectionsBox->setFocus();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // No Enter is sent and the focus does not move before the read, so a typed value has to
        // count at once.
        EXPECT_EQ(host.connectionsPerSite(), step.now) << "as the box stands now";
    }
}

TEST_F(MainWindow, MenusCarryTheirCaptionsAndShortcuts) {
    TfrmWebsite& w = openWindow();
    const QList<QAction*> menus = w.MainMenu1->actions();
    // The sizes are asserted in this test because the indexing after each of them would run off
    // the list if an item were missing. Separators count as actions, so they are included in the
    // sizes.
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "&Edit");
    EXPECT_EQ(menus[2]->text(), "&View");
    EXPECT_EQ(menus[3]->text(), "&Help");
    EXPECT_EQ(w.EditMenu1->actions(), QList<QAction*>{w.Undo1});

    const QList<QAction*> file = w.File1->actions();
    ASSERT_EQ(file.size(), 7);
    EXPECT_EQ(file[0], w.ShowAllGraphicsInIncomingDirectory1);
    EXPECT_EQ(file[1], w.AddFolderToArchive1);
    EXPECT_EQ(file[2], w.Resume1);
    EXPECT_EQ(file[3], w.About1);
    EXPECT_EQ(file[4], w.Stop1);
    EXPECT_TRUE(file[5]->isSeparator());
    EXPECT_EQ(file[6], w.Exit1);
    EXPECT_FALSE(w.Resume1->isEnabled()) << "no run to resume";
    // Esc is shown beside Stop; the window's own Esc handles it (it leaves full screen first).
    EXPECT_EQ(w.Stop1->text(), "S&top\tEsc");
    EXPECT_FALSE(w.Stop1->isEnabled()) << "no run in progress";
    // A null caption skips the text check; the help item's text depends on helpPageUrl and is
    // compared separately below. An empty QKeySequence demands that the action has no shortcut.
    struct Item {
        QAction* action;
        const char* caption;
        QKeySequence shortcut;
    };
    const Item items[] = {
        {w.ShowAllGraphicsInIncomingDirectory1, "Show All Graphics In &Incoming Directory",
         QKeySequence("Ctrl+I")},
        {w.AddFolderToArchive1, "Add Folder to Arc&hive...", QKeySequence()},
        {w.Resume1, "&Resume Last Run", QKeySequence()},
        {w.About1, "&About", QKeySequence("Ctrl+A")},
        {w.Exit1, "E&xit", QKeySequence()},
        {w.Undo1, "&Undo", QKeySequence("Ctrl+Z")},
        {w.FullScreen1, "&Full Screen", QKeySequence("Ctrl+F")},
        {w.FullScreenPicture1, "Full Screen &Picture", QKeySequence("F11")},
        {w.FitToWindow1, "Fi&t to Window", QKeySequence("Ctrl+T")},
        {w.ZoomIn1, "Zoom &In", QKeySequence("Ctrl++")},
        {w.ZoomOut1, "Zoom &Out", QKeySequence("Ctrl+-")},
        {w.ActualSize1, "&Actual Size", QKeySequence("Ctrl+0")},
        {w.Thumbnails1, "T&humbnails", QKeySequence()},
        {w.GoToHelpPage1, nullptr, QKeySequence()},
    };
    for (const Item& item : items) {
        if (item.caption) {
            EXPECT_EQ(item.action->text(), item.caption);
        }
        EXPECT_EQ(item.action->shortcut(), item.shortcut) << item.action->text().toStdString();
    }
    // shortcut() returns only the first of an action's shortcuts, so the second one of Zoom In
    // needs this check. On keyboards where + is a shifted =, Ctrl+= lets the key work without
    // Shift.
    EXPECT_EQ(w.ZoomIn1->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Ctrl++"), QKeySequence("Ctrl+=")}));
    EXPECT_EQ(w.GoToHelpPage1->text().toStdString(), "&Go to " + helpPageUrl);
    EXPECT_TRUE(w.FullScreen1->isCheckable());
    EXPECT_FALSE(w.FullScreen1->isChecked());
    EXPECT_TRUE(w.FitToWindow1->isCheckable());
    EXPECT_FALSE(w.FitToWindow1->isChecked()) << "off on a first start";

    // No two items of the menus share a shortcut, and none is one of the gallery's keys.
    std::vector<QKeySequence> taken;
    // Every shortcut is gathered, second ones included, and looked up among those already taken
    // before it is added. An action without a shortcut contributes nothing, so k[0] is read from
    // real sequences only. Giving Stop a real Esc shortcut would fail here, as Esc has no Ctrl and
    // is not F11.
    for (QMenu* menu : {w.File1, w.EditMenu1, w.View1, w.Help1})
        for (const QAction* a : menu->actions())
            for (const QKeySequence& k : a->shortcuts()) {
                EXPECT_EQ(std::count(taken.begin(), taken.end(), k), 0)
                    << k.toString().toStdString();
                // F11, a function key, is no character either.
                EXPECT_TRUE(k[0].keyboardModifiers() & Qt::ControlModifier ||
                            k[0].key() == Qt::Key_F11);
                taken.push_back(k);
            }
    const QList<QAction*> view = w.View1->actions();
    ASSERT_EQ(view.size(), 9);
    EXPECT_EQ(view[0], w.FullScreen1);
    EXPECT_EQ(view[1], w.FullScreenPicture1);
    EXPECT_TRUE(view[2]->isSeparator());
    EXPECT_EQ(view[3], w.FitToWindow1);
    EXPECT_EQ(view[4], w.ZoomIn1);
    EXPECT_EQ(view[5], w.ZoomOut1);
    EXPECT_EQ(view[6], w.ActualSize1);
    EXPECT_TRUE(view[7]->isSeparator());
    EXPECT_EQ(view[8], w.Thumbnails1);
    EXPECT_TRUE(w.Thumbnails1->isCheckable());
    EXPECT_TRUE(w.Thumbnails1->isChecked()) << "on at a first start";
}

// Enter presses Go everywhere but in the two multi-line texts. Go is watched through its
// click signal; with the address box empty the run ends before fetching anything.
TEST_F(MainWindow, EnterInASingleLineBoxPressesGoAndMakesANewLineInTheTexts) {
    TfrmWebsite& w = openWindow();
    w.incomingDir->setText(QString::fromStdString(makeDir("in")));
    w.xferDir->setText(QString::fromStdString(makeDir("out")));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.urlSelector->setEditText(QString());
    // Each Enter below really presses Go, so the number of addresses in the list is noted first to
    // show that empty runs add none.
    const int historyBefore = w.urlSelector->count();
    int pressed = 0;
    // This connection comes on top of the window's own, so the press still does its work. The
    // lambda refers to the local counter, so the button must not be clicked once this test body
    // has returned.
    QObject::connect(w.btnGo, &QPushButton::clicked, [&] { ++pressed; });

    struct Box {
        const char* name;
        QWidget* widget;
        int tab;
    };
    // For the combo box the target is its inner line edit, the widget that has the focus while a
    // person types. The name hides the fixture's boxes, whose shown() other tests read, so message
    // boxes cannot be checked under that name here.
    const Box boxes[] = {
        {"urlSelector", w.urlSelector->lineEdit(), 0},
        {"incomingDir", w.incomingDir, 0},
        {"xferDir", w.xferDir, 0},
        {"recurseDepth", w.recurseDepth, 0},
        {"minSize", w.minSize, 1},
        {"Edit1", w.Edit1, 1},
        {"Edit3", w.Edit3, 1},
        {"walkOffsite", w.walkOffsite, 1},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        // A widget on a tab that is not current is hidden and cannot take the focus, so its tab
        // comes to the front first: 0 is Site, 1 is Options.
        w.PageControl1->setCurrentIndex(b.tab);
        const int before = pressed;
        b.widget->setFocus();
        QTest::keyClick(b.widget, Qt::Key_Return);
        // Exactly one more: a key handled both by the box and by the window's default button would
        // count two and fail.
        EXPECT_EQ(pressed, before + 1);
    }
    EXPECT_EQ(w.urlSelector->count(), historyBefore) << "Enter alone adds no history entry";

    for (QPlainTextEdit* text : {w.textLog, w.Memo1}) {
        w.PageControl1->setCurrentWidget(text->parentWidget());
        text->setPlainText("line");
        // With the cursor at the end, the two keys append: "line" becomes "line\n\n". Anywhere
        // else the new lines would split the word.
        text->moveCursor(QTextCursor::End);
        text->setFocus();
        const int before = pressed;
        // Qt tells the main Return key from the keypad's Enter, so both are sent; a filter that
        // caught only one of them would show up here.
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClick(text, Qt::Key_Enter);
        EXPECT_EQ(pressed, before);
        EXPECT_EQ(text->toPlainText(), "line\n\n");
    }
}

// Three windows in turn share the same settings. The first is closed and the second exits, each
// after changing the depth, so that the next window shows whether it was saved. The third exits
// with a folder in the page's place.
TEST_F(MainWindow, TheCloseButtonSavesAndLeavesTheRedirectPageExitRemovesIt) {
    const std::string page = runtimeDir() + "/" + redirectPageName;
    ASSERT_EQ(redirectPagePath(), page);
    {
        TfrmWebsite& w = openWindow();
        w.show();
        writeText(page, "old");
        // A decoy: a relative name, so it lands in the current directory and not in the runtime
        // directory. Exit must go by the page's full path and leave this one alone.
        writeText(redirectPageName, "someone's own file in the current directory");
        w.recurseDepth->setText("4");
        closeWindow();
        // The fixture's pointer is empty once the window is destroyed, so w dangles from here on.
        // The braces keep it from being used by the later rounds.
        EXPECT_FALSE(window);
        EXPECT_TRUE(fileExists(page));
    }
    {
        TfrmWebsite& w = openWindow();
        EXPECT_EQ(w.recurseDepth->text(), "4") << "the close saved the settings";
        w.show();
        w.recurseDepth->setText("5");
        w.Exit1->trigger();
        // A deferred deletion normally waits for the event loop, and none is running here.
        // Delivering those events by hand lets the window go now, so that the checks below see the
        // state after its destruction.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);
        EXPECT_FALSE(fileExists(page));
        EXPECT_TRUE(fileExists(redirectPageName)) << "not the redirect page";
    }
    // Exit without a redirect page is no error, and saves too; a folder of that name is no
    // redirect page and stays.
    fs::create_directory(page);
    TfrmWebsite& w = openWindow();
    // The 5 was typed just before Exit in the round above, so finding it here shows that Exit
    // saves as well as closing does.
    EXPECT_EQ(w.recurseDepth->text(), "5");
    w.Exit1->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    // Neither the absent page in the runtime directory nor the folder now standing in its place
    // may bring up a message.
    EXPECT_TRUE(boxes->shown().empty());
    EXPECT_TRUE(fs::is_directory(page));
}

TEST_F(MainWindow, HelpWritesTheRedirectPageIntoTheRuntimeDirectoryEachTime) {
    std::vector<QUrl> opened;
    // Addresses the window would hand to the desktop are recorded instead, so no browser starts.
    // The lambda refers to the local vector, so it must not be called after the test has ended.
    setDesktopOpener([&](const QUrl& url) { opened.push_back(url); });
    TfrmWebsite& w = openWindow();
    const std::string page = runtimeDir() + "/" + redirectPageName;
    // Compared with the file as a whole, so any change to the page's markup has to be made here as
    // well.
    const std::string expected =
        "<HTML><HEAD><META HTTP-EQUIV=\"refresh\" CONTENT=\"0;URL=" + helpPageUrl +
        "\"></HEAD><BODY><CENTER><H3>One moment please...</H3>"
        "</CENTER></BODY></HTML>";
    w.GoToHelpPage1->trigger();
    EXPECT_EQ(readText(page), expected);
    // Different content is planted so that the second trigger has something to replace. Appending
    // would leave "stale" at the front, and skipping a page that already exists would leave it
    // alone; both fail the comparison.
    writeText(page, "stale");
    w.GoToHelpPage1->trigger();
    EXPECT_EQ(readText(page), expected) << "rewritten, not appended";
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(page)));
    EXPECT_EQ(opened[1], opened[0]);
    EXPECT_FALSE(fileExists(redirectPageName)) << "nothing in the current directory";

    // A new current directory (as the chooser makes it) changes nothing; Exit deletes the page.
    const std::string other = makeDir("elsewhere");
    fs::current_path(other);
    w.GoToHelpPage1->trigger();
    // The same URL again shows that the page's path does not depend on the current directory.
    // Exit, below, is also triggered from the new directory and must still find the page.
    EXPECT_EQ(opened.back(), opened[0]);
    EXPECT_FALSE(fileExists(other + "/" + redirectPageName));
    w.Exit1->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(fileExists(page));
}

// Where the page goes: the runtime directory when XDG_RUNTIME_DIR names one, else the
// temporary directory; Exit removes it from the same place.
TEST_F(MainWindow, WithoutAUsableRuntimeDirectoryTheRedirectPageGoesToTheTemporaryDirectory) {
    std::vector<QUrl> opened;
    setDesktopOpener([&](const QUrl& url) { opened.push_back(url); });
    // canonical() resolves links and needs an existing path, so the folder is made first. Without
    // it, a temporary directory reached through a link would give a different string and the
    // comparisons below would fail.
    const std::string tmp = fs::canonical(makeDir("tmp")).string(); // as QDir::tempPath gives it
    const ScopedEnv tmpdir("TMPDIR", tmp);
    writeText(path("not-a-folder"), "");
    // The optional tells a variable that is not set at all (nullopt) from one that is set to an
    // empty string; both must lead to the temporary directory.
    struct Case {
        const char* name;
        std::optional<std::string> runtime;
        std::string folder;
    };
    // Only the first case keeps the page in the runtime directory. An unset or empty variable, a
    // missing folder, a regular file and a relative path all fall back to tmp.
    const Case cases[] = {
        {"set", runtimeDir(), runtimeDir()},   {"unset", std::nullopt, tmp},
        {"empty", std::string(), tmp},         {"a missing folder", path("missing"), tmp},
        {"a file", path("not-a-folder"), tmp}, {"relative", std::string("runtime"), tmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the window opens and in force until the end of the round, so that the help
        // page and Exit work from the same value. Exit has to stay inside the loop body for that
        // reason.
        const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        const std::string page = c.folder + "/" + redirectPageName;
        EXPECT_EQ(redirectPagePath(), page);
        TfrmWebsite& w = openWindow();
        // Emptied for each case, so that the single address expected below belongs to this round
        // and not to an earlier one.
        opened.clear();
        w.GoToHelpPage1->trigger();
        EXPECT_TRUE(fs::is_regular_file(page));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(page)));
        w.Exit1->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);
        EXPECT_FALSE(fileExists(page));
    }
    EXPECT_TRUE(boxes->shown().empty());
}

// For each obstacle in the page's place three things must hold: the obstacle is left as it was, no
// message box appears, and the desktop is given the web address itself instead of the page.
TEST_F(MainWindow, ARedirectPageThatCannotBeWrittenIsNotReported) {
    std::vector<QUrl> opened;
    setDesktopOpener([&](const QUrl& url) { opened.push_back(url); });
    TfrmWebsite& w = openWindow();
    const std::string other = path("other.txt");
    struct Case {
        const char* name;
        std::function<void()> plant; // what stands in the page's place
        std::function<void()> check;
    };
    // The lambdas use the bare page name, so they depend on the change of directory before the
    // loop. They run only inside the loop, after it; run earlier, they would plant the obstacle
    // where the window does not look.
    const Case cases[] = {
        {"a folder", [] { fs::create_directory(redirectPageName); },
         [] { EXPECT_TRUE(fs::is_directory(redirectPageName)); }},
        // In the shared temporary directory (without a runtime directory) someone else's link
        // must not turn the page into a write to the file it points at.
        {"a symbolic link",
         [&] {
             // The target has known content, so a write that followed the link would show up as a
             // changed file, even though the link itself still stood there.
             writeText(other, "not yours");
             fs::create_symlink(other, redirectPageName);
         },
         [&] {
             EXPECT_EQ(readText(other), "not yours");
             EXPECT_TRUE(fs::is_symlink(redirectPageName));
         }},
        // Nobody reads the pipe: writing the page must not wait for a reader.
        {"a pipe", [] { ASSERT_EQ(::mkfifo(redirectPageName, 0600), 0); },
         [] { EXPECT_TRUE(fs::is_fifo(redirectPageName)); }},
    };
    // The page's own place; a chdir there keeps the cases short.
    fs::current_path(runtimeDir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away what the previous case planted, whichever kind it was. For a link this
        // removes the link and not its target, and finding nothing, as in the first round, is no
        // error.
        fs::remove_all(redirectPageName);
        opened.clear();
        // An ASSERT inside a lambda only returns from that lambda, so a failed mkfifo is reported
        // here but the rest of the round still runs.
        c.plant();
        // Nothing is fetched from this loopback address: the recording opener only stores what it
        // is given.
        w.openWebPage("http://127.0.0.1:9/");
        c.check();
        EXPECT_TRUE(boxes->shown().empty());
        // Not what stands there: the address itself.
        ASSERT_EQ(opened.size(), 1u);
        // The exact address, not a file URL: opening the page's path would have shown whatever was
        // planted there.
        EXPECT_EQ(opened[0], QUrl("http://127.0.0.1:9/"));
    }
}

TEST_F(MainWindow, TheHelpPageIsTheProgramsOwnAndAboutShowsTheHomePage) {
    // rfind(x, 0) == 0 asks whether the text starts with x. An empty home page address would match
    // any text and make the next check meaningless, so it is ruled out first.
    EXPECT_FALSE(homePageUrl.empty());
    EXPECT_TRUE(helpPageUrl.rfind(homePageUrl, 0) == 0 || helpPageUrl.rfind("file://", 0) == 0)
        << helpPageUrl;
    std::vector<QUrl> opened;
    setDesktopOpener([&](const QUrl& url) { opened.push_back(url); });
    TfrmWebsite& w = openWindow();
    w.show();
    w.About1->trigger();
    w.About1->trigger();
    // The About windows are children of the main window, so they can be counted there. Two after
    // two triggers means that the first one is neither reused nor in the way of the second.
    EXPECT_EQ(w.findChildren<TAbout*>().size(), 2) << "a new About window each time";
    EXPECT_TRUE(w.findChildren<TAbout*>()[0]->isVisible()) << "modeless, the window stays usable";
    EXPECT_TRUE(opened.empty());
}

TEST_F(MainWindow, EachBrowseButtonOpensAChooserBoundToItsOwnBox) {
    TfrmWebsite& w = openWindow();
    w.incomingDir->setText(QString::fromStdString(makeDir("in")));
    w.xferDir->setText(QString::fromStdString(makeDir("out")));
    w.show();
    // Both clicks are made in a row with no one to close the first chooser. That works only
    // because it is modeless; a chooser that ran its own event loop would hold the test here.
    w.Browse->click();
    w.Button1->click();
    // findChildren returns siblings in the order they were added, so the first chooser belongs to
    // Browse and the second to Button1. Swapping the clicks means swapping the expected boxes
    // below.
    const QList<TChooseDir*> choosers = w.findChildren<TChooseDir*>();
    ASSERT_EQ(choosers.size(), 2);
    EXPECT_EQ(&choosers[0]->targetBox(), w.incomingDir);
    EXPECT_EQ(&choosers[1]->targetBox(), w.xferDir);
    EXPECT_FALSE(choosers[0]->isModal());
}

// A text box keeps its editing keys: Ctrl+A selects its text there (and Ctrl+X then cuts it);
// anywhere else Ctrl+A opens About.
TEST_F(MainWindow, TextBoxesKeepCtrlAAndElsewhereItIsAbout) {
    TfrmWebsite& w = openWindow();
    w.show();
    w.activateWindow();
    // Shortcuts are matched only in the active window. Without this wait Ctrl+A might not reach
    // About at all, and the checks that it stays closed would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.textLog->setPlainText("a line of the log");
    struct Box {
        const char* name;
        QLineEdit* edit;
    };
    // The spin box keeps its text in an inner QLineEdit, found here as its child. Its place in the
    // table matters: the cut further down leaves out boxes[4] by index, so a new row belongs after
    // it or the index must change.
    const Box boxes[] = {{"address box", w.urlSelector->lineEdit()},
                         {"incoming", w.incomingDir},
                         {"depth", w.recurseDepth},
                         {"proxy", w.Edit1},
                         {"connections", w.connectionsBox->findChild<QLineEdit*>()}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(b.edit, nullptr);
        // The tab is found by asking each page whether it contains the box, so the test does not
        // depend on the order of the tabs.
        for (int tab = 0; tab < w.PageControl1->count(); ++tab)
            if (w.PageControl1->widget(tab)->isAncestorOf(b.edit))
                w.PageControl1->setCurrentIndex(tab);
        w.activateWindow();
        b.edit->setFocus();
        // setText() does not go through the validator, so even the number boxes accept these
        // words. Placing the cursor then clears any selection, so the selection checked below can
        // only come from Ctrl+A.
        b.edit->setText("some text");
        b.edit->setCursorPosition(2);
        QTest::keyClick(b.edit, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(b.edit->selectedText(), b.edit->text());
        EXPECT_TRUE(w.findChildren<QDialog*>().empty()) << "no About";
        // Cutting needs a box that can be edited. The spin box's inner edit is left out, so for it
        // only the selection is checked.
        if (!b.edit->isReadOnly() && b.edit != boxes[4].edit) {
            QTest::keyClick(b.edit, Qt::Key_X, Qt::ControlModifier);
            EXPECT_EQ(b.edit->text(), "");
        }
    }
    // The Log tab's text too.
    for (int tab = 0; tab < w.PageControl1->count(); ++tab)
        if (w.PageControl1->widget(tab)->isAncestorOf(w.textLog))
            w.PageControl1->setCurrentIndex(tab);
    w.textLog->setFocus();
    QTest::keyClick(w.textLog, Qt::Key_A, Qt::ControlModifier);
    // A QTextCursor returns line breaks as paragraph separators instead of "\n"; with a single
    // line in the log the plain comparison holds.
    EXPECT_EQ(w.textLog->textCursor().selectedText(), "a line of the log");
    EXPECT_TRUE(w.findChildren<QDialog*>().empty());
    // Elsewhere it is About.
    w.imageList->setFocus();
    QTest::keyClick(w.imageList, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.findChildren<QDialog*>().size(), 1) << "Ctrl+A in the list is About";
}

// Esc in full screen leaves it; with no run in progress it does nothing else.
TEST_F(MainWindow, EscapeLeavesFullScreen) {
    TfrmWebsite& w = openWindow();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // The list is outside the tabs, which full screen hides, so it can keep the focus and receive
    // Esc afterwards.
    w.imageList->setFocus();
    QTest::keyClick(w.imageList, Qt::Key_F, Qt::ControlModifier);
    // isHidden() tells whether this widget itself was hidden, not whether a parent is. An ASSERT,
    // because the Esc below would prove nothing if full screen had never been entered.
    ASSERT_TRUE(w.PageControl1->isHidden());
    QTest::keyClick(w.imageList, Qt::Key_Escape);
    EXPECT_FALSE(w.PageControl1->isHidden());
    EXPECT_FALSE(w.FullScreen1->isChecked());
    // A second Esc, now outside full screen, must neither bring it back nor act as Stop, which
    // would leave a message in the status bar.
    QTest::keyClick(w.imageList, Qt::Key_Escape);
    EXPECT_FALSE(w.PageControl1->isHidden());
    EXPECT_EQ(w.StatusBar1->currentMessage(), QString()) << "no Stop outside a run";
}

TEST_F(MainWindow, MenuShortcutsComeBeforeTheKeysOfABox) {
    TfrmWebsite& w = openWindow();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.textLog->setFocus();
    QTest::keyClick(w.textLog, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w.PageControl1->isHidden());
    // The picture's items too, from a box and from the list.
    w.activateWindow();
    // The tabs are shown again directly, without going through the Full Screen item, because
    // xferDir sits on one of them and needs to be visible to take the focus.
    w.PageControl1->setVisible(true);
    w.xferDir->setFocus();
    QTest::keyClick(w.xferDir, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(w.FitToWindow1->isChecked());
    w.imageList->setFocus();
    // This is Zoom In's second shortcut, the unshifted one. It follows Ctrl+T, so it also shows
    // that zooming switches the fit off.
    QTest::keyClick(w.imageList, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_FALSE(w.FitToWindow1->isChecked()) << "Zoom In ended the fit";
    // One step up from a scale of 1.0 is 1.0 times zoomStep, so the zoom starts from actual size
    // after the fit ends. Ctrl+0 below must bring it back to 1.0.
    EXPECT_DOUBLE_EQ(w.Image1->scale(), PictureView::zoomStep);
    QTest::keyClick(w.imageList, Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w.Image1->scale(), 1.0);
}

TEST_F(MainWindow, StatusTipsDoNotOverwriteTheStatusLine) {
    TfrmWebsite& w = openWindow();
    w.show();
    w.StatusBar1->showMessage("Success");
    // By default a QMainWindow answers this event by showing the tip in its status bar, where it
    // would replace "Success". sendEvent() delivers it at once and does not take ownership, so the
    // event can live on the stack and the result be checked on the next line.
    QStatusTipEvent tip(QString("menu hint"));
    QCoreApplication::sendEvent(&w, &tip);
    EXPECT_EQ(w.StatusBar1->currentMessage(), "Success");
}

} // namespace
