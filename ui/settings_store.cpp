// The settings store: the window's controls to and from the registry key
// HKEY_LOCAL_MACHINE\software\Gleanery, read once at start and written once at close.
#include "website.h"

#include "hive_lock.h"
#include "picture_view.h"
#include "registry.h"
#include "user_dirs.h"
#include "vcl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRect>
#include <QScreen>
#include <QSpinBox>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string_view>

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

// The placement moved and, where it is larger, shrunk onto the screen it would open on (the one
// under its middle, else the nearest to it), so the title bar and the close button are always
// there to reach; never below the window's minimum.
QRect clampedToScreen(const QRect& placement, QSize minimum) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return placement;
    const QScreen* screen = QGuiApplication::screenAt(placement.center());
    if (!screen) {
        screen = screens.front();
        long best = -1;
        for (const QScreen* s : screens) {
            const QPoint d = s->geometry().center() - placement.center();
            const long distance = static_cast<long>(d.x()) * d.x() + static_cast<long>(d.y()) * d.y();
            if (best < 0 || distance < best) {
                best = distance;
                screen = s;
            }
        }
    }
    const QRect room = screen->availableGeometry();
    const QSize size(std::max(minimum.width(), std::min(placement.width(), room.width())),
                     std::max(minimum.height(), std::min(placement.height(), room.height())));
    const int left = std::max(room.left(), std::min(placement.x(), room.right() + 1 - size.width()));
    const int top = std::max(room.top(), std::min(placement.y(), room.bottom() + 1 - size.height()));
    return QRect(QPoint(left, top), size);
}

// The window's state as the hive keeps it: 0 a window of its own size, 1 maximised, 2 full
// screen.
int stateNumber(const QWidget& w) {
    if (w.isFullScreen())
        return 2;
    return w.isMaximized() ? 1 : 0;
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
// The values in the order the load reads them; the history's Item0..Item7 count as one.
const char* const loadOrder[] = {
    "Incoming",
    "Transfer",
    "Proxy",
    "ProxyPort",
    "Depth",
    "MinSize",
    "UseProxy",
    "DontWalkOffsite",
    "DontGetPicsTwice",
    "DontGetSameName",
    "chkMinSize",
    "WaitBetweenRequests",
    "ConnectionsPerSite",
    "WiderPictureSources",
    "MorePictureTypes",
    "ReadMarkup",
    "SkipEarlierRuns",
    "SkipDuplicates",
    "MinPixels",
    "FitToWindow",
    "Thumbnails",
    "Top",
    "Left",
    "Height",
    "Width",
    "WindowState",
    "Item",
};

// What the control behind a value holds, as text: enough to tell whether the user changed it.
std::string controlState(const TfrmWebsite& w, std::string_view name) {
    auto flag = [](const QCheckBox* box) { return std::string(box->isChecked() ? "1" : "0"); };
    if (name == "Incoming")
        return text(w.incomingDir);
    if (name == "Transfer")
        return text(w.xferDir);
    if (name == "Proxy")
        return text(w.Edit1);
    if (name == "ProxyPort")
        return text(w.Edit3);
    if (name == "Depth")
        return text(w.recurseDepth);
    if (name == "MinSize")
        return text(w.minSize);
    if (name == "WaitBetweenRequests")
        return text(w.waitBetween);
    if (name == "ConnectionsPerSite")
        return std::to_string(w.connectionsBox->value());
    if (name == "UseProxy")
        return flag(w.isProxy);
    if (name == "DontWalkOffsite")
        return flag(w.walkOffsite);
    if (name == "DontGetPicsTwice")
        return flag(w.getTwice);
    if (name == "DontGetSameName")
        return flag(w.chkSameName);
    if (name == "chkMinSize")
        return flag(w.chkMinSize);
    if (name == "WiderPictureSources")
        return flag(w.chkWiderSources);
    if (name == "MorePictureTypes")
        return flag(w.chkMoreTypes);
    if (name == "ReadMarkup")
        return flag(w.chkReadMarkup);
    if (name == "SkipEarlierRuns")
        return flag(w.chkSkipEarlier);
    if (name == "SkipDuplicates")
        return flag(w.chkSkipDuplicates);
    if (name == "MinPixels")
        return text(w.minPixels);
    if (name == "FitToWindow")
        return w.Image1->fitToWindow() ? "1" : "0";
    if (name == "Thumbnails")
        return w.Thumbnails1->isChecked() ? "1" : "0";
    if (name == "Top")
        return std::to_string(w.y());
    if (name == "Left")
        return std::to_string(w.x());
    if (name == "Height")
        return std::to_string(w.height());
    if (name == "Width")
        return std::to_string(w.width());
    if (name == "WindowState")
        return std::to_string(stateNumber(w));
    std::string items;
    for (int i = 0; i < w.urlSelector->count(); ++i)
        items += w.urlSelector->itemText(i).toStdString() + '\n';
    return items;
}
} // namespace

// What the load learnt that the close must respect.
struct SettingsSession {
    std::unique_ptr<HiveLock> lock; // held from the load to the save
    bool lockedOut = false;         // another program owns the hive: the close saves nothing
    std::string hiveFile;
    // Not empty when the hive could not be used: it is left untouched and the close saves
    // this session's settings here instead.
    std::string sessionFile;
    // The values the load did not get to (one of the wrong kind ends it, and those after it
    // are never read), and the picture-search flags and the connections per site of the wrong
    // kind it went past, each with what its control held after the load. The close writes one of
    // them only when the user has changed its control, so a value that could not be read is not
    // replaced by an empty box.
    std::vector<std::pair<std::string, std::string>> unread;
};

namespace {
// Notes, as the load unwinds, which values it did not read.
class LoadProgress {
public:
    LoadProgress(const TfrmWebsite& w, SettingsSession& session) : w_(w), session_(session) {}
    ~LoadProgress() {
        for (size_t i = next_; i < std::size(loadOrder); ++i)
            session_.unread.emplace_back(loadOrder[i], controlState(w_, loadOrder[i]));
    }
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;
    // Every value up to and including `name` has been read.
    void readUpTo(std::string_view name) {
        for (size_t i = 0; i < std::size(loadOrder); ++i)
            if (name == loadOrder[i])
                next_ = i + 1;
    }

private:
    const TfrmWebsite& w_;
    SettingsSession& session_;
    size_t next_ = 0;
};

std::string sessionFileFor(const std::string& hiveFile) {
    return hiveFile + ".session";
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

void TfrmWebsite::loadSettings() {
    settingsSession = std::make_shared<SettingsSession>();
    SettingsSession& session = *settingsSession;
    session.hiveFile = hivePath(HKEY_LOCAL_MACHINE);
    session.lock = std::make_unique<HiveLock>(session.hiveFile);
    if (session.lock->state() == HiveLock::State::TakenBy) {
        session.lockedOut = true;
        MessageDlg("Another Gleanery is using the settings in " + session.hiveFile +
                       ". This window starts with them, but what you change in it is not "
                       "saved when it closes.",
                   mtWarning, {mbOK});
    } else if (session.lock->state() == HiveLock::State::Unlocked) {
        std::fprintf(stderr, "gleanery: the settings are not locked: %s\n",
                     session.lock->error().c_str());
    }
    LoadProgress progress(*this, session);

    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // A key that cannot be opened leaves every read below reading nothing. Only the owner of
    // the hive creates the key.
    std::string unusable;
    if (!reg.OpenKey(settingsKey, !session.lockedOut) && reg.hiveUnusable()) {
        unusable = reg.lastError();
        if (!session.lockedOut)
            session.sessionFile = sessionFileFor(session.hiveFile);
    }

    // Text values, unguarded: a value of another kind ends the load here.
    incomingDir->setText(qs(reg.ReadString("Incoming")));
    if (incomingDir->text().isEmpty())
        incomingDir->setText(qs(picturesDir()));
    progress.readUpTo("Incoming");
    xferDir->setText(qs(reg.ReadString("Transfer")));
    if (xferDir->text().isEmpty())
        xferDir->setText(qs(desktopDir()));
    progress.readUpTo("Transfer");
    Edit1->setText(qs(reg.ReadString("Proxy")));
    progress.readUpTo("Proxy");
    Edit3->setText(qs(reg.ReadString("ProxyPort")));
    progress.readUpTo("ProxyPort");
    recurseDepth->setText(qs(reg.ReadString("Depth")));
    if (recurseDepth->text().isEmpty())
        recurseDepth->setText(QStringLiteral("2"));
    progress.readUpTo("Depth");
    minSize->setText(qs(reg.ReadString("MinSize")));
    progress.readUpTo("MinSize");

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
    progress.readUpTo("chkMinSize");
    // Kept since the pause between requests came: missing, or of another kind, it is 0.
    try {
        waitBetween->setText(qs(reg.ReadString("WaitBetweenRequests")));
    } catch (const ERegistryException&) {
        waitBetween->clear();
    }
    if (waitBetween->text().isEmpty())
        waitBetween->setText(QStringLiteral("0"));
    progress.readUpTo("WaitBetweenRequests");
    // Kept since the walk could fetch over several connections: missing, the first start's; a
    // number past either end of the box's range, that end; of another kind, the first start's,
    // and the close leaves the stored value as it is unless the box is changed.
    try {
        connectionsBox->setValue(reg.ValueExists("ConnectionsPerSite")
                                     ? std::clamp(reg.ReadInteger("ConnectionsPerSite"),
                                                  fewestConnectionsPerSite, mostConnectionsPerSite)
                                     : firstStartConnectionsPerSite);
    } catch (const ERegistryException&) {
        connectionsBox->setValue(firstStartConnectionsPerSite);
        session.unread.emplace_back("ConnectionsPerSite",
                                    controlState(*this, "ConnectionsPerSite"));
    }
    progress.readUpTo("ConnectionsPerSite");
    // Kept since the picture search could be widened, each on its own: missing, the box's
    // first-start state; of another kind, the same, and the close leaves the stored value as it
    // is unless the box is changed.
    auto readLaterFlag = [&](const char* name, QCheckBox* box, bool firstStart) {
        try {
            box->setChecked(reg.ValueExists(name) ? reg.ReadBool(name) : firstStart);
        } catch (const ERegistryException&) {
            box->setChecked(firstStart);
            session.unread.emplace_back(name, controlState(*this, name));
        }
        progress.readUpTo(name);
    };
    readLaterFlag("WiderPictureSources", chkWiderSources, true);
    readLaterFlag("MorePictureTypes", chkMoreTypes, false);
    readLaterFlag("ReadMarkup", chkReadMarkup, false);
    readLaterFlag("SkipEarlierRuns", chkSkipEarlier, false);
    readLaterFlag("SkipDuplicates", chkSkipDuplicates, false);
    // Kept since the archive came: missing, empty; of another kind, empty too, and the close
    // leaves the stored value as it is unless the box is changed.
    try {
        minPixels->setText(reg.ValueExists("MinPixels") ? qs(reg.ReadString("MinPixels")) : QString());
    } catch (const ERegistryException&) {
        minPixels->clear();
        session.unread.emplace_back("MinPixels", controlState(*this, "MinPixels"));
    }
    progress.readUpTo("MinPixels");
    // Apart from the flags above, which a hive from before it was kept would reset: missing, or
    // of another kind, it is off and the picture is shown at full size.
    try {
        Image1->setFitToWindow(reg.ReadBool("FitToWindow"));
    } catch (const ERegistryException&) {
        Image1->setFitToWindow(false);
    }
    progress.readUpTo("FitToWindow");
    // Missing (a first start, or a hive from before it was kept) or of another kind: on.
    try {
        Thumbnails1->setChecked(!reg.ValueExists("Thumbnails") || reg.ReadBool("Thumbnails"));
    } catch (const ERegistryException&) {
        Thumbnails1->setChecked(true);
    }
    Thumbnails1Click();
    progress.readUpTo("Thumbnails");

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
        // One larger than its screen (saved at another scale, or on a larger screen) opens
        // within it, its close button in reach.
        const QRect fitted = clampedToScreen(QRect(x(), y(), width(), height()), minimumSize());
        move(fitted.topLeft());
        resize(fitted.size());
    } catch (const ERegistryException&) {
        move(x(), defaultTop);
        move(defaultLeft, y());
        resize(width(), defaultHeight);
        resize(defaultWidth, height());
        // Not guarded: a refused write ends the load and goes to the standard error report,
        // which then says why the hive could not be used.
        if (!session.lockedOut) {
            try {
                reg.WriteInteger("Top", y());
                reg.WriteInteger("Left", x());
                reg.WriteInteger("Height", height());
                reg.WriteInteger("Width", width());
            } catch (const ERegistryException& e) {
                if (unusable.empty())
                    throw;
                throw ERegistryException(std::string(e.what()) + ": " + unusable +
                                         ". Gleanery leaves the file as it is.");
            }
        }
    }
    progress.readUpTo("Width");
    // Kept since the window's state was: maximised or full screen it opens so again, its own
    // placement above kept for when it is restored. Missing, or of another kind, a window of
    // its own size.
    try {
        const int state = reg.ValueExists("WindowState") ? reg.ReadInteger("WindowState") : 0;
        if (state == 1)
            setWindowState(Qt::WindowMaximized);
        else if (state == 2)
            setWindowState(Qt::WindowFullScreen);
    } catch (const ERegistryException&) {
    }
    progress.readUpTo("WindowState");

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
    progress.readUpTo("Item");
    reg.CloseKey();
}

void TfrmWebsite::saveSettings() {
    // A window built without its load (none in the program) has nothing to respect.
    const SettingsSession none;
    const SettingsSession& session = settingsSession ? *settingsSession : none;
    // The hive is another program's again once the save is over, however it ends.
    struct Release {
        SettingsSession* session;
        ~Release() {
            if (session)
                session->lock.reset();
        }
    } release{settingsSession.get()};
    // Said when the window opened; the other program's settings stand.
    if (session.lockedOut)
        return;
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    const bool elsewhere = !session.sessionFile.empty();
    if (elsewhere) {
        // A fresh copy each session, beside the hive that could not be used.
        reg.HiveFile = session.sessionFile;
        std::error_code ec;
        std::filesystem::remove(session.sessionFile, ec);
        if (!reg.OpenKey(settingsKey, true)) {
            MessageDlg("The settings file " + session.hiveFile +
                           " could not be read and was left untouched; this session's "
                           "settings could not be saved either (" +
                           reg.lastError() + ").",
                       mtError, {mbOK});
            return;
        }
    } else if (!reg.OpenKey(settingsKey, false)) {
        // The save never creates the key: one deleted while the program ran stays deleted.
        return;
    }
    // Whether a value the load could not read still stands as the hive has it.
    auto keepStored = [&](std::string_view name) {
        if (elsewhere)
            return false;
        for (const auto& [unread, state] : session.unread)
            if (unread == name)
                return controlState(*this, name) == state;
        return false;
    };
    auto writeText = [&](const char* name, const QLineEdit* box) {
        if (!keepStored(name))
            reg.WriteString(name, text(box));
    };
    auto writeFlag = [&](const char* name, bool on) {
        if (!keepStored(name))
            reg.WriteBool(name, on);
    };
    auto writeNumber = [&](const char* name, int n) {
        if (!keepStored(name))
            reg.WriteInteger(name, n);
    };
    try {
        // One replacement of the file for the whole save, not one a value.
        reg.BeginUpdate();
        writeText("Incoming", incomingDir);
        writeText("Transfer", xferDir);
        writeText("Proxy", Edit1);
        writeText("ProxyPort", Edit3);
        writeText("Depth", recurseDepth);
        writeText("MinSize", minSize);
        writeText("WaitBetweenRequests", waitBetween);
        writeNumber("ConnectionsPerSite", connectionsBox->value());

        writeFlag("UseProxy", isProxy->isChecked());
        writeFlag("DontWalkOffsite", walkOffsite->isChecked());
        writeFlag("DontGetPicsTwice", getTwice->isChecked());
        writeFlag("DontGetSameName", chkSameName->isChecked());
        writeFlag("chkMinSize", chkMinSize->isChecked());
        writeFlag("WiderPictureSources", chkWiderSources->isChecked());
        writeFlag("MorePictureTypes", chkMoreTypes->isChecked());
        writeFlag("ReadMarkup", chkReadMarkup->isChecked());
        writeFlag("SkipEarlierRuns", chkSkipEarlier->isChecked());
        writeFlag("SkipDuplicates", chkSkipDuplicates->isChecked());
        writeText("MinPixels", minPixels);
        writeFlag("FitToWindow", Image1->fitToWindow());
        writeFlag("Thumbnails", Thumbnails1->isChecked());

        // Maximised or full screen, the placement kept is the one it is restored to.
        const QRect placed = stateNumber(*this) != 0 ? normalGeometry() : geometry();
        const QPoint corner = stateNumber(*this) != 0 ? placed.topLeft() : pos();
        writeNumber("Top", corner.y());
        writeNumber("Left", corner.x());
        writeNumber("Height", placed.height());
        writeNumber("Width", placed.width());
        writeNumber("WindowState", stateNumber(*this));

        if (!keepStored("Item"))
            for (int i = 0; i < urlSelector->count(); ++i)
                reg.WriteString("Item" + std::to_string(i), urlSelector->itemText(i).toStdString());
        reg.EndUpdate();
        reg.CloseKey();
    } catch (const ERegistryException& e) {
        // The registry's own message, unchanged, in the plain box.
        ShowMessage(std::string(e.what()));
        return;
    }
    if (elsewhere)
        MessageDlg("The settings file " + session.hiveFile +
                       " could not be read, so Gleanery left it untouched. This session's "
                       "settings were saved in " +
                       session.sessionFile + " instead.",
                   mtWarning, {mbOK});
}
