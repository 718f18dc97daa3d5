// The About window, the directory chooser and the site login dialog, as real windows on the
// offscreen platform, driven with QTest.
#include "about_dlg.h"
#include "choose_dir.h"
#include "gleanery_version.h"
#include "password_dlg.h"

#include "modal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

namespace {

// ---- TAbout ----

TEST(About, ShowsItsTextsAndOpensTheHomePage) {
    QWidget owner;
    std::vector<std::string> opened;
    // Heap-allocated with a parent, so Qt deletes the dialog together with `owner`; the test must
    // not delete it as well.
    auto* about = new TAbout(&owner, "https://gleanery.example.org/",
                             [&](const std::string& address) { opened.push_back(address); });
    EXPECT_EQ(about->parent(), &owner);
    EXPECT_EQ(about->windowTitle(), "About Gleanery");
    EXPECT_FALSE(about->isModal());
    EXPECT_EQ(about->Label1->text(), "Gleanery!");
    EXPECT_EQ(about->Label2->text().toStdString(), "Version " GLEANERY_VERSION);
    EXPECT_EQ(about->Label5->text(), "Please check for updates at");
    EXPECT_EQ(about->lblUrl->text(), "https://gleanery.example.org/");
    EXPECT_EQ(about->lblUrl->geometry(), QRect(8, 192, 361, 20));
    EXPECT_TRUE(about->lblUrl->font().underline());
    EXPECT_EQ(about->lblUrl->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(about->Button1->text(), "Close");
    EXPECT_EQ(about->Button1->geometry(), QRect(151, 280, 81, 33));

    about->show();
    QTest::mouseClick(about->lblUrl, Qt::LeftButton);
    // Comparing the whole vector checks the address and also that one click called the opener
    // exactly once.
    EXPECT_EQ(opened, std::vector<std::string>{"https://gleanery.example.org/"});
    QTest::mouseClick(about->Label2, Qt::LeftButton); // only the address opens anything
    EXPECT_EQ(opened.size(), 1u);
}

TEST(About, SeveralAtOnceAndCloseOnlyHides) {
    QWidget owner;
    owner.show();
    // A QPointer turns null when its widget is destroyed, so the later check on `first` can tell a
    // dialog that still exists from a dangling pointer.
    QPointer<TAbout> first = new TAbout(&owner, "a", {});
    QPointer<TAbout> second = new TAbout(&owner, "b", {});
    first->show();
    second->show();
    EXPECT_TRUE(owner.isEnabled()); // modeless: the main window stays usable
    QTest::mouseClick(first->Button1, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isHidden());
    EXPECT_TRUE(second->isVisible());
    QTest::mouseClick(first->lblUrl, Qt::LeftButton); // no opener given: nothing happens
}

// ---- TChooseDir ----

class ChooseDir : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        // Symbolic links in the temporary path are resolved here because the tests compare these
        // strings with QDir::currentPath(), which may report the resolved form. Without this, a
        // linked temp folder would fail every comparison though the folder is the right one.
        base = QDir(scratch.path()).canonicalPath();
        ASSERT_TRUE(QDir(base).mkpath("Mixed Case/Inner"));
        ASSERT_TRUE(QDir(base).mkpath("Sub"));
        ASSERT_TRUE(QDir(base).mkpath(".hidden/Deep"));
        // An empty file is enough: it serves as a box text that names no folder, and as an entry
        // the tree has to leave out.
        QFile file(base + "/picture.jpg");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Relative box texts and the fallback cases are resolved from here, so the expected paths
        // can all be built from `base`.
        ASSERT_TRUE(QDir::setCurrent(base));
    }
    // The current directory belongs to the whole process. It is put back before the members are
    // destroyed, so the process is not left standing in the scratch folder when QTemporaryDir
    // removes it.
    void TearDown() override { QDir::setCurrent(startDir); }

    // Initialised while the fixture is constructed, which is before SetUp changes the current
    // directory; reading it any later would record the scratch folder instead.
    const QString startDir = QDir::currentPath();
    QTemporaryDir scratch;
    QString base;
};

// Each case opens a chooser on one box text and checks that the reported folder, the process's
// current directory and the tree's current row all agree before OK is pressed. OK then writes the
// cleaned path: "Mixed Case//Inner///" under `base` comes out as "Mixed Case/Inner" there.
TEST_F(ChooseDir, OpensAtTheBoxFolderUnderTheLinuxRules) {
    struct Case {
        QString box;
        QString chosen; // written by OK at once; also the current directory
    };
    const std::vector<Case> cases = {
        {base + "/Mixed Case/", base + "/Mixed Case"}, // case kept, trailing slash dropped
        {base + "/Mixed Case//Inner///", base + "/Mixed Case/Inner"},
        {"/", "/"},
        {base + "/.hidden/Deep", base + "/.hidden/Deep"}, // shown although hidden
        {"", base},                                       // empty: the current directory
        {base + "/missing", base},                        // missing: the current directory
        {base + "/picture.jpg", base},                    // a file is no folder
        {"Mixed Case/../Sub", base + "/Sub"},             // relative to the current directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        // The chooser of the previous case has moved the current directory, for example to "/".
        // Without this reset the empty, missing and relative cases would resolve from wherever
        // that case ended.
        ASSERT_TRUE(QDir::setCurrent(base));
        QLineEdit box(c.box);
        TChooseDir chooser(nullptr, box);
        EXPECT_EQ(chooser.Directory(), c.chosen);
        EXPECT_EQ(QDir::currentPath(), c.chosen);
        // model() returns the abstract base type; the unchecked cast relies on the chooser's tree
        // sitting directly on a QFileSystemModel, with no proxy between them.
        auto* model = static_cast<QFileSystemModel*>(chooser.dirList->model());
        EXPECT_EQ(model->filePath(chooser.dirList->currentIndex()), c.chosen);
        EXPECT_EQ(box.text(), c.box); // nothing written before OK
        chooser.show();
        QTest::mouseClick(chooser.OK, Qt::LeftButton);
        EXPECT_EQ(box.text(), c.chosen);
        EXPECT_TRUE(chooser.isHidden());
    }
}

TEST_F(ChooseDir, ListsFoldersOnlyAndAClickedFolderBecomesCurrent) {
    QLineEdit box(base);
    TChooseDir chooser(nullptr, box);
    EXPECT_EQ(chooser.windowTitle(), "ChooseDir");
    EXPECT_FALSE(chooser.isModal());
    EXPECT_EQ(chooser.dirList->geometry(), QRect(32, 8, 313, 321));
    EXPECT_EQ(chooser.OK->geometry(), QRect(144, 344, 113, 33));
    EXPECT_EQ(chooser.findChildren<QPushButton*>().size(), 1); // no Cancel
    chooser.show();

    auto* model = static_cast<QFileSystemModel*>(chooser.dirList->model());
    const QModelIndex baseIndex = model->index(base);
    chooser.dirList->expand(baseIndex);
    // QFileSystemModel reads folders in the background, so the count has to be polled for. Two
    // means "Mixed Case" and "Sub": ".hidden" is left out as well, although a box text may still
    // open a folder inside it.
    QTRY_COMPARE(model->rowCount(baseIndex), 2); // the two folders, not the picture
    const QModelIndex sub = model->index(base + "/Sub");
    chooser.dirList->scrollTo(sub);
    // visualRect is empty until the row has been laid out in the tree, and the centre of an empty
    // rectangle would send the click below to the wrong spot.
    QTRY_VERIFY(!chooser.dirList->visualRect(sub).isEmpty());
    // Item views take mouse events on their viewport, and visualRect is in viewport coordinates,
    // so the click goes there and not to the tree itself.
    QTest::mouseClick(chooser.dirList->viewport(), Qt::LeftButton, {},
                      chooser.dirList->visualRect(sub).center());
    EXPECT_EQ(chooser.Directory(), base + "/Sub");
    EXPECT_EQ(QDir::currentPath(), base + "/Sub");
    // A relative file written now lands in the chosen folder.
    QFile relative("gleanerytmp.html");
    ASSERT_TRUE(relative.open(QIODevice::WriteOnly));
    relative.close();
    // The file was opened by its bare name; finding it by absolute path proves the click moved the
    // process's directory and not just the chooser's own idea of it.
    EXPECT_TRUE(QFile::exists(base + "/Sub/gleanerytmp.html"));

    QTest::mouseClick(chooser.OK, Qt::LeftButton);
    EXPECT_EQ(box.text(), base + "/Sub");
}

TEST_F(ChooseDir, TheOpenedFolderIsInViewOnceTheTreeHasLoaded) {
    // The number is padded to two digits, so 7 gives "f07" and the names sort the same as text or
    // as numbers. That puts f39 last, well down the list.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("many/f%1").arg(i, 2, 10, QChar('0'))));
    ASSERT_TRUE(QDir(base).mkpath("many/f39/Inner"));
    QLineEdit box(base + "/many/f39/Inner");
    TChooseDir chooser(nullptr, box);
    chooser.show();
    QTreeView* tree = chooser.dirList;
    // The row's place shifts while its siblings load, so the condition is retried. QRect::contains
    // is false for a null rectangle, so the wait cannot end before the row has been laid out.
    QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())));
    EXPECT_EQ(chooser.Directory(), base + "/many/f39/Inner");
}

TEST_F(ChooseDir, EachChooserWritesOnlyItsOwnBox) {
    QLineEdit incoming(base + "/Sub");
    QLineEdit transfer(base + "/Mixed Case");
    // With no parent the choosers belong to the test. They are declared after the two boxes and so
    // are destroyed before the boxes they write to.
    auto first = std::make_unique<TChooseDir>(nullptr, incoming);
    auto second = std::make_unique<TChooseDir>(nullptr, transfer);
    first->show();
    second->show();
    EXPECT_EQ(QDir::currentPath(), base + "/Mixed Case"); // the last one opened
    QTest::mouseClick(second->OK, Qt::LeftButton);
    EXPECT_EQ(transfer.text(), base + "/Mixed Case");
    EXPECT_EQ(incoming.text(), base + "/Sub");
    // The current directory is shared by all choosers, so moving the first one overrides what the
    // second had set, while neither box changes.
    first->SetDirectory(base + "/Mixed Case/Inner");
    EXPECT_EQ(QDir::currentPath(), base + "/Mixed Case/Inner");
    // Closed by its title bar: the box keeps its text, the current directory stays moved.
    first->close();
    EXPECT_EQ(incoming.text(), base + "/Sub");
    EXPECT_EQ(QDir::currentPath(), base + "/Mixed Case/Inner");
}

// ---- TAuthenticate ----

struct Outcome {
    // Counted rather than flagged, so that a login stored twice by one key or click would fail
    // too.
    int calls = 0;
    std::string userId;
    std::string password;
};

// Runs the dialog modally; `act` plays the user once it is on screen.
int runLogin(TAuthenticate& dialog, std::function<void(TAuthenticate&)> act) {
    // Set before execModal, which returns only once the dialog has closed. The cast is unchecked,
    // so nothing but a TAuthenticate may be run modally while this responder is in place.
    setModalResponder([act](QWidget& w) { act(static_cast<TAuthenticate&>(w)); });
    const int result = execModal(dialog);
    // `act` usually holds references to the calling test's locals; clearing the responder keeps a
    // later modal window from running it after they are gone.
    setModalResponder({});
    return result;
}

TEST(Authenticate, LayoutAndPasswordMask) {
    bool loginGiven = false;
    TAuthenticate dialog(nullptr, TAuthenticate::LoginStore{}, loginGiven);
    EXPECT_EQ(dialog.windowTitle(), "Enter Site Login");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.Label3->text(),
              "This site requires authentication.  Please enter your account information:");
    EXPECT_EQ(dialog.Label1->text(), "Your Login to this Site:");
    EXPECT_EQ(dialog.Label2->text(), "Your password:");
    EXPECT_EQ(dialog.edtLogin->geometry(), QRect(144, 72, 185, 21));
    EXPECT_EQ(dialog.edtPassword->geometry(), QRect(144, 104, 185, 21));
    EXPECT_EQ(dialog.Button1->text(), "OK");
    EXPECT_EQ(dialog.Button2->text(), "Cancel");
    EXPECT_TRUE(dialog.edtLogin->text().isEmpty());
    EXPECT_TRUE(dialog.edtPassword->text().isEmpty());
    // Qt makes push buttons inside a QDialog auto-default unless told otherwise, so both have to
    // be switched off. What Enter does is then settled by the key cases of the next test.
    for (QPushButton* b : {dialog.Button1, dialog.Button2})
        EXPECT_FALSE(b->isDefault() || b->autoDefault());

    dialog.show();
    QTest::keyClicks(dialog.edtPassword, "s3cret");
    EXPECT_EQ(dialog.edtPassword->text(), "s3cret");
    // text() is the real content and displayText() what is painted. Qt normally takes the mask
    // character from the style, so this pins it to an asterisk, one for each of the six
    // characters.
    EXPECT_EQ(dialog.edtPassword->displayText(), "******");
}

TEST(Authenticate, OutcomeReachesTheCallerOnlyThroughTheFlagAndTheLogin) {
    // The keys too: Enter is OK and Escape Cancel from either box or a focused button.
    enum Action {
        pressOk,
        pressCancel,
        closeTitleBar,
        returnInLogin,
        keypadEnterInPassword,
        returnOnCancelButton,
        escapeInPassword,
        escapeOnOkButton
    };
    struct Case {
        const char* what;
        bool givenBefore;
        Action action;
        bool givenAfter;
        bool stored;
    };
    // `givenBefore` matters because the ways out differ: OK sets the flag, Cancel clears it even
    // after an earlier OK, and the title bar leaves it as it was. So true stays true for the title
    // bar, yet nothing is stored.
    const Case cases[] = {
        {"OK", false, pressOk, true, true},
        {"OK again", true, pressOk, true, true},
        {"Cancel", true, pressCancel, false, false},
        {"Cancel first", false, pressCancel, false, false},
        {"title bar after an OK", true, closeTitleBar, true, false},
        {"title bar first", false, closeTitleBar, false, false},
        {"Return in the login box", false, returnInLogin, true, true},
        {"keypad Enter in the password box", false, keypadEnterInPassword, true, true},
        {"Return on a focused Cancel is Cancel", true, returnOnCancelButton, false, false},
        {"Escape in the password box", true, escapeInPassword, false, false},
        {"Escape on OK's button", true, escapeOnOkButton, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool loginGiven = c.givenBefore;
        Outcome out;
        // The dialog refers to the caller's flag, so `loginGiven` is a fresh copy for each case
        // and is declared before the dialog that changes it.
        TAuthenticate dialog(
            nullptr,
            [&](const std::string& u, const std::string& p) {
                ++out.calls;
                out.userId = u;
                out.password = p;
            },
            loginGiven);
        runLogin(dialog, [&](TAuthenticate& d) {
            // Both boxes are filled before every action, the cancelling ones included, so a case
            // that expects no store is not passing merely because there was nothing to store. The
            // space and the quote must arrive unaltered.
            QTest::keyClicks(d.edtLogin, "ann");
            QTest::keyClicks(d.edtPassword, "pa ss\"word");
            const auto key = [](QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = {}) {
                w->setFocus();
                QTest::keyClick(w, k, m);
            };
            switch (c.action) {
            case pressOk: QTest::mouseClick(d.Button1, Qt::LeftButton); break;
            case pressCancel: QTest::mouseClick(d.Button2, Qt::LeftButton); break;
            case closeTitleBar: d.close(); break;
            case returnInLogin: key(d.edtLogin, Qt::Key_Return); break;
            case keypadEnterInPassword:
                key(d.edtPassword, Qt::Key_Enter, Qt::KeypadModifier);
                break;
            case returnOnCancelButton: key(d.Button2, Qt::Key_Return); break;
            case escapeInPassword: key(d.edtPassword, Qt::Key_Escape); break;
            case escapeOnOkButton: key(d.Button1, Qt::Key_Escape); break;
            }
            // A key that did nothing must not leave the test waiting on the dialog.
            if (d.isVisible()) {
                ADD_FAILURE() << "still open";
                d.close();
            }
        });
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(loginGiven, c.givenAfter);
        EXPECT_EQ(out.calls, c.stored ? 1 : 0);
        if (c.stored) {
            EXPECT_EQ(out.userId, "ann");
            EXPECT_EQ(out.password, "pa ss\"word");
        }
    }
}

// Who asks and for what under the dialog's own text; after a refusal "Login failed for HOST."
// above the boxes, the user name kept and the password box empty and focused.
TEST(Authenticate, NamesTheHostAndRealmAndSaysWhenALoginFailed) {
    bool loginGiven = false;
    TAuthenticate dialog(nullptr, [](const std::string&, const std::string&) {}, loginGiven);
    dialog.showAsker(QStringLiteral("example.org:8080 asks for a login to \"Family photos\""));
    // isVisibleTo asks whether the label would show if the dialog did; plain isVisible would be
    // false here, as the dialog is not on screen yet.
    EXPECT_TRUE(dialog.askerLabel->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.askerLabel->text(),
              QStringLiteral("example.org:8080 asks for a login to \"Family photos\""));
    EXPECT_EQ(dialog.failedLabel, nullptr) << "no word of a failure on a first ask";
    // Taken before showFailure, which makes room for its label by moving the boxes down.
    const QRect loginBoxBefore = dialog.edtLogin->geometry();

    // Filled first so that the empty password box checked below proves showFailure cleared it.
    dialog.edtPassword->setText("typed before");
    dialog.showFailure(QStringLiteral("Login failed for example.org:8080."), QStringLiteral("ann"));
    ASSERT_NE(dialog.failedLabel, nullptr);
    EXPECT_TRUE(dialog.failedLabel->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.failedLabel->text(), QStringLiteral("Login failed for example.org:8080."));
    EXPECT_EQ(dialog.edtLogin->text(), QStringLiteral("ann"));
    EXPECT_EQ(dialog.edtPassword->text(), QString());
    // Above the boxes, clear of the host's line and of the boxes.
    EXPECT_LE(dialog.askerLabel->geometry().bottom(), dialog.failedLabel->geometry().top());
    // QRect::bottom() is the last row inside the rectangle: top 10 and height 20 give 29. Strictly
    // less than the next top therefore means no shared row.
    EXPECT_LT(dialog.failedLabel->geometry().bottom(), dialog.edtLogin->geometry().top());
    EXPECT_GT(dialog.edtLogin->y(), loginBoxBefore.y());
    EXPECT_GT(dialog.height(), dialog.Button1->geometry().bottom());

    bool passwordFocused = false;
    runLogin(dialog, [&](TAuthenticate& d) {
        // Read before any key is sent, so it shows where the dialog itself put the focus.
        passwordFocused = d.focusWidget() == d.edtPassword;
        QTest::keyClicks(d.edtPassword, "right");
        QTest::keyClick(d.edtPassword, Qt::Key_Return);
    });
    EXPECT_TRUE(passwordFocused);
    EXPECT_TRUE(loginGiven);
}

TEST(Authenticate, EmptyLoginIsPassedOnIntoTheClientHeaderInfo) {
    // The old user name and password are there to be overwritten: an empty result proves that OK
    // passed on the empty boxes, and the cookie that the rest of the header was left alone.
    THeaderInfo header;
    header.Cookie = "session=1";
    header.UserId = "old";
    header.Password = "old";
    bool loginGiven = false;
    TAuthenticate dialog(nullptr, header, loginGiven);
    runLogin(dialog, [](TAuthenticate& d) { QTest::mouseClick(d.Button1, Qt::LeftButton); });
    EXPECT_TRUE(loginGiven);
    EXPECT_EQ(header.UserId, "");
    EXPECT_EQ(header.Password, "");
    EXPECT_EQ(header.Cookie, "session=1");
}

} // namespace

int main(int argc, char** argv) {
    // Never a real screen, also when CTest lists the tests without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while QApplication is constructed, so the variable has to be set
    // above. The object must also outlive every test, since no widget can exist without it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
