// The dialogs as the real main window opens them: File > About, the two Browse buttons.
#include "about_dlg.h"
#include "choose_dir.h"
#include "message_recorder.h"
#include "window_helpers.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <vector>

namespace {

class DialogsWindow : public WindowTest {};

TEST_F(DialogsWindow, AboutOpensAsManyTimesAsAskedAndItsAddressGoesThroughTheRedirectPage) {
    std::vector<QUrl> opened;
    DesktopOpener before = setDesktopOpener([&](const QUrl& url) { opened.push_back(url); });
    TfrmWebsite& w = openWindow();
    w.show();
    w.About1->trigger();
    w.About1->trigger();
    const QList<TAbout*> abouts = w.findChildren<TAbout*>();
    ASSERT_EQ(abouts.size(), 2);
    for (TAbout* about : abouts) {
        EXPECT_TRUE(about->isVisible());
        EXPECT_EQ(about->lblUrl->text().toStdString(), homePageUrl);
    }
    EXPECT_TRUE(w.isEnabled());

    QTest::mouseClick(abouts[0]->lblUrl, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), runtimeDir() + "/gleanerytmp.html");
    EXPECT_NE(readText(runtimeDir() + "/gleanerytmp.html").find("0;URL=" + homePageUrl + "\""),
              std::string::npos);

    QTest::mouseClick(abouts[0]->Button1, Qt::LeftButton);
    EXPECT_TRUE(abouts[0]->isHidden());
    EXPECT_TRUE(abouts[1]->isVisible());
    EXPECT_EQ(w.findChildren<TAbout*>().size(), 2); // hidden, still owned by the window
    setDesktopOpener(before);
}

TEST_F(DialogsWindow, BrowseButtonsBindAChooserToTheirBoxAndMoveTheCurrentDirectory) {
    const std::string incoming = makeDir("Pictures In");
    const std::string transfer = makeDir("Keep");
    TfrmWebsite& w = openWindow();
    w.show();
    w.incomingDir->setText(QString::fromStdString(incoming + "/"));
    w.xferDir->setText(QString::fromStdString(transfer));
    QTest::mouseClick(w.Browse, Qt::LeftButton);
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    const QList<TChooseDir*> choosers = w.findChildren<TChooseDir*>();
    ASSERT_EQ(choosers.size(), 2);
    EXPECT_EQ(&choosers[0]->targetBox(), w.incomingDir);
    EXPECT_EQ(&choosers[1]->targetBox(), w.xferDir);
    EXPECT_EQ(QDir::currentPath().toStdString(), transfer); // the last one opened

    QTest::mouseClick(choosers[0]->OK, Qt::LeftButton);
    EXPECT_EQ(w.incomingDir->text().toStdString(), incoming); // trailing slash dropped
    EXPECT_EQ(w.xferDir->text().toStdString(), transfer);

    // The folder chosen last is current, but the redirect page stays out of it (and out of the
    // user's pictures): it goes to the runtime directory.
    choosers[1]->SetDirectory(QString::fromStdString(incoming));
    w.GoToHelpPage1->trigger();
    EXPECT_FALSE(fileExists(incoming + "/gleanerytmp.html"));
    EXPECT_FALSE(fileExists(path("gleanerytmp.html")));
    EXPECT_TRUE(fileExists(runtimeDir() + "/gleanerytmp.html"));
}

} // namespace
