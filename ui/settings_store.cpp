// The settings store: the window's controls to and from the registry key
// HKEY_LOCAL_MACHINE\software\Gleanery, read once at start and written once at close.
#include "website.h"

#include "picture_view.h"
#include "registry.h"
#include "vcl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QRect>
#include <QScreen>

#include <cstdlib>

namespace {
const char* const settingsKey = "\\software\\Gleanery";

// The first start's placement; a size below the window's minimum (a desktop font that needs
// more room) is raised to that minimum, and the raised size is what the hive keeps.
constexpr int defaultTop = 50;
constexpr int defaultLeft = 50;
constexpr int defaultHeight = 500;
constexpr int defaultWidth = 600;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
std::string text(const QLineEdit* box) {
    return box->text().toStdString();
}

// Whether any part of the rectangle lies on one of the screens. On a platform that reports no
// screen at all nothing can be judged, so the placement stands.
bool onSomeScreen(const QRect& placement) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return true;
    for (const QScreen* screen : screens)
        if (screen->geometry().intersects(placement))
            return true;
    return false;
}
} // namespace

const std::vector<std::string>& sampleAddresses() {
    static const std::vector<std::string> samples = {
        "www.nasa.gov/image-of-the-day/",
        "commons.wikimedia.org/wiki/Main_Page",
        "www.flickr.com/explore",
    };
    return samples;
}

std::string defaultIncomingDir() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp)
        return tmp;
    return "/tmp";
}

std::string defaultTransferDir() {
    QProcess lookup;
    lookup.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("DESKTOP")});
    if (lookup.waitForStarted(2000) && lookup.waitForFinished(2000) &&
        lookup.exitStatus() == QProcess::NormalExit && lookup.exitCode() == 0) {
        const QString answer = QString::fromLocal8Bit(lookup.readAllStandardOutput()).trimmed();
        if (!answer.isEmpty())
            return answer.toStdString();
    } else if (lookup.state() != QProcess::NotRunning) {
        lookup.kill();
        lookup.waitForFinished(1000);
    }
    return QDir::home().filePath(QStringLiteral("Desktop")).toStdString();
}

void TfrmWebsite::loadSettings() {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // Not tested: a key that cannot be opened leaves every read below reading nothing.
    reg.OpenKey(settingsKey, true);

    // Text values, unguarded: a value of another kind ends the load here.
    incomingDir->setText(qs(reg.ReadString("Incoming")));
    if (incomingDir->text().isEmpty())
        incomingDir->setText(qs(defaultIncomingDir()));
    xferDir->setText(qs(reg.ReadString("Transfer")));
    if (xferDir->text().isEmpty())
        xferDir->setText(qs(defaultTransferDir()));
    Edit1->setText(qs(reg.ReadString("Proxy")));
    Edit3->setText(qs(reg.ReadString("ProxyPort")));
    recurseDepth->setText(qs(reg.ReadString("Depth")));
    if (recurseDepth->text().isEmpty())
        recurseDepth->setText(QStringLiteral("2"));
    minSize->setText(qs(reg.ReadString("MinSize")));

    try {
        isProxy->setChecked(reg.ReadBool("UseProxy"));
        walkOffsite->setChecked(reg.ReadBool("DontWalkOffsite"));
        getTwice->setChecked(reg.ReadBool("DontGetPicsTwice"));
        chkSameName->setChecked(reg.ReadBool("DontGetSameName"));
        chkMinSize->setChecked(reg.ReadBool("chkMinSize"));
    } catch (const ERegistryException&) {
        isProxy->setChecked(false);
        walkOffsite->setChecked(true);
        getTwice->setChecked(true);
    }
    // Kept since the pause between requests came: missing, or of another kind, it is 0.
    try {
        waitBetween->setText(qs(reg.ReadString("WaitBetweenRequests")));
    } catch (const ERegistryException&) {
        waitBetween->clear();
    }
    if (waitBetween->text().isEmpty())
        waitBetween->setText(QStringLiteral("0"));
    // Apart from the flags above, which a hive from before it was kept would reset: missing, or
    // of another kind, it is off and the picture is shown at full size.
    try {
        Image1->setFitToWindow(reg.ReadBool("FitToWindow"));
    } catch (const ERegistryException&) {
        Image1->setFitToWindow(false);
    }

    try {
        move(x(), reg.ReadInteger("Top"));
        move(reg.ReadInteger("Left"), y());
        resize(width(), reg.ReadInteger("Height"));
        resize(reg.ReadInteger("Width"), height());
        // A window stored wholly off every screen (a screen since removed, say) could never
        // be reached; it opens at the default placement instead.
        if (!onSomeScreen(QRect(x(), y(), width(), height()))) {
            move(defaultLeft, defaultTop);
            resize(defaultWidth, defaultHeight);
        }
    } catch (const ERegistryException&) {
        move(x(), defaultTop);
        move(defaultLeft, y());
        resize(width(), defaultHeight);
        resize(defaultWidth, height());
        // Not guarded: a refused write ends the load and goes to the standard error report.
        reg.WriteInteger("Top", y());
        reg.WriteInteger("Left", x());
        reg.WriteInteger("Height", height());
        reg.WriteInteger("Width", width());
    }

    for (int i = 0; i < 8; ++i) {
        const std::string item = reg.ReadString("Item" + std::to_string(i));
        if (!item.empty())
            urlSelector->addItem(qs(item));
    }
    if (urlSelector->count() == 0) {
        urlSelector->clear();
        urlSelector->setEditText(QString());
        for (const std::string& sample : sampleAddresses())
            urlSelector->addItem(qs(sample));
    }
    urlSelector->setCurrentIndex(0);
    reg.CloseKey();
}

void TfrmWebsite::saveSettings() {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // The save never creates the key: one deleted while the program ran stays deleted.
    if (!reg.OpenKey(settingsKey, false))
        return;
    try {
        reg.WriteString("Incoming", text(incomingDir));
        reg.WriteString("Transfer", text(xferDir));
        reg.WriteString("Proxy", text(Edit1));
        reg.WriteString("ProxyPort", text(Edit3));
        reg.WriteString("Depth", text(recurseDepth));
        reg.WriteString("MinSize", text(minSize));
        reg.WriteString("WaitBetweenRequests", text(waitBetween));

        reg.WriteBool("UseProxy", isProxy->isChecked());
        reg.WriteBool("DontWalkOffsite", walkOffsite->isChecked());
        reg.WriteBool("DontGetPicsTwice", getTwice->isChecked());
        reg.WriteBool("DontGetSameName", chkSameName->isChecked());
        reg.WriteBool("chkMinSize", chkMinSize->isChecked());
        reg.WriteBool("FitToWindow", Image1->fitToWindow());

        reg.WriteInteger("Top", y());
        reg.WriteInteger("Left", x());
        reg.WriteInteger("Height", height());
        reg.WriteInteger("Width", width());

        for (int i = 0; i < urlSelector->count(); ++i)
            reg.WriteString("Item" + std::to_string(i), urlSelector->itemText(i).toStdString());
        reg.CloseKey();
    } catch (const ERegistryException& e) {
        // The registry's own message, unchanged, in the plain box.
        ShowMessage(std::string(e.what()));
    }
}
