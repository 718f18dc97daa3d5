// TfrmWebsite: the program's one main window. It owns every control the settings and the gallery
// work with; they are public members under their form names so that the tests reach them the
// way a user does. The crawl is the engine SiteCrawl (crawler/), which the window owns and
// shows: the crawl's handlers here only forward, and the window is the engine's CrawlHost
// (website_crawl_host.cpp). Tests reach the crawl state through crawl() (form->crawl().stopWalk,
// form->crawl().NMHTTP1).
#pragma once

#include "crawl_host.h"
#include "picture_archive.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nmhttp.h"
#include "wingdi.h"

#include "activity_log.h"
#include "picture_decoder.h"

class RepaintPacer;
class SiteCrawl;

class QAction;
class QCheckBox;
class QKeyEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QWidget;

class FileListBox;
class GifAnimation;
class QImage;
class ThumbnailMaker;
class PictureView;
namespace review {
class GalleryModel;
class GalleryObserver;
class GalleryArchive;
} // namespace review
struct SettingsSession;

// The program's own pages. Set once at start-up, before the window exists (setProgramTexts).
extern std::string homePageUrl;
extern std::string helpPageUrl;
// Sets homePageUrl and helpPageUrl. The help page is the one installed with the program
// (share/gleanery/help.html beside the program's bin folder) when it is there, as a file://
// address; otherwise the help page on the home site.
void setProgramTexts();

// The redirect page openWebPage writes, and where: the user's runtime directory
// ($XDG_RUNTIME_DIR when it names a directory), else the temporary directory (QDir::tempPath).
// Looked up each time, so it follows the environment.
inline constexpr const char* redirectPageName = "gleanerytmp.html";
std::string redirectPagePath();

// How a local file is handed to the desktop. Tests replace it so no browser ever starts;
// returns the opener it replaces (an empty one restores QDesktopServices::openUrl).
using DesktopOpener = std::function<void(const QUrl&)>;
DesktopOpener setDesktopOpener(DesktopOpener opener);

// "Connections per site:": its range, and what a first start (or a hive without it) has.
inline constexpr int fewestConnectionsPerSite = 1;
inline constexpr int mostConnectionsPerSite = 16;
inline constexpr int firstStartConnectionsPerSite = 6;

class TfrmWebsite : public QMainWindow, public CrawlHost {
    Q_OBJECT

public:
    explicit TfrmWebsite(QWidget* parent = nullptr);
    ~TfrmWebsite() override;

    // ---- tabs ----
    QTabWidget* PageControl1 = nullptr;
    QWidget* Site = nullptr;
    QWidget* Options = nullptr;
    QWidget* tabLog = nullptr;
    QWidget* TabSheet1 = nullptr; // "Support"

    // Site tab
    QLabel* lblURL = nullptr;
    QComboBox* urlSelector = nullptr; // editable; its list is the address history
    QPushButton* btnGo = nullptr;
    QPushButton* btnStop = nullptr;
    QLabel* lblDirectory = nullptr;
    QLineEdit* incomingDir = nullptr;
    QPushButton* Browse = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* xferDir = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* progressLabel = nullptr;
    QLabel* Depth = nullptr;
    QLineEdit* recurseDepth = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    // Options tab
    QCheckBox* walkOffsite = nullptr;
    QCheckBox* getTwice = nullptr;
    QCheckBox* chkSameName = nullptr;
    QCheckBox* chkMinSize = nullptr;
    QLineEdit* minSize = nullptr;
    QCheckBox* isProxy = nullptr;
    QLineEdit* Edit1 = nullptr; // proxy host
    QLabel* Label2 = nullptr;
    QLineEdit* Edit3 = nullptr; // proxy port
    QLabel* waitLabel = nullptr;
    QLineEdit* waitBetween = nullptr;     // "Wait between requests (ms):"
    QLabel* connectionsLabel = nullptr;   // "Connections per site:"
    QSpinBox* connectionsBox = nullptr;   // 1 to 16
    QCheckBox* chkWiderSources = nullptr; // "Find pictures in srcset, lazy-loading and style ..."
    QCheckBox* chkMoreTypes = nullptr;    // "Also collect .jpeg and .png"
    QCheckBox* chkReadMarkup = nullptr;   // "Read pages as markup (skip scripts, ...)"
    QCheckBox* chkSkipEarlier = nullptr;    // "Skip pictures collected in earlier runs"
    QCheckBox* chkSkipDuplicates = nullptr; // "Skip duplicates by content"
    QLabel* minPixelsLabel = nullptr;       // "Skip pictures smaller than"
    QLineEdit* minPixels = nullptr;         // "WxH", empty for none
    QLabel* minPixelsUnit = nullptr;        // "pixels"

    // Log and Support tabs
    QPlainTextEdit* textLog = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // ---- gallery ----
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QPushButton* Button2 = nullptr;    // "&Move Image"
    QPushButton* Button3 = nullptr;    // "Move &All Images"
    QPushButton* Button4 = nullptr;    // "&Delete Image"
    QPushButton* Button5 = nullptr;    // "D&elete All Images"
    QPushButton* btnDisplay = nullptr; // "Display &Images in Directory"
    QListWidget* imageList = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    PictureView* Image1 = nullptr;

    // The status line: one text, StatusBar1->currentMessage(), replaced with
    // StatusBar1->showMessage(text). Hovering menus and controls never clears it.
    QStatusBar* StatusBar1 = nullptr;
    // At its right end, while a picture is shown: its name, width x height, file size, place in
    // the list ("12 of 340") and the zoom when not 1:1.
    QLabel* PictureFacts1 = nullptr;

    // ---- not visible ----
    // Used by the reload; its mask is "*.jpg;*.gif", with "*.jpeg;*.jpe;*.png" added while
    // "Also collect .jpeg and .png" is checked.
    std::unique_ptr<FileListBox> FileListBox1;

    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* ShowAllGraphicsInIncomingDirectory1 = nullptr;
    QAction* AddFolderToArchive1 = nullptr; // "Add Folder to Archive..."
    QAction* Resume1 = nullptr; // "&Resume Last Run": live when the archive holds a run cut short
    QAction* About1 = nullptr;
    QAction* Stop1 = nullptr; // "S&top", Esc: live while a run is in progress
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* EditMenu1 = nullptr; // "&Edit" (Edit1 is the proxy host box)
    QAction* Undo1 = nullptr; // "&Undo", Ctrl+Z: the gallery's last move or delete
    QMenu* View1 = nullptr;
    QAction* FullScreen1 = nullptr;
    QAction* FullScreenPicture1 = nullptr; // F11: the picture alone on the whole screen
    QAction* FitToWindow1 = nullptr; // checkable; kept in the settings
    QAction* ZoomIn1 = nullptr;
    QAction* ZoomOut1 = nullptr;
    QAction* ActualSize1 = nullptr;
    QAction* Thumbnails1 = nullptr; // "T&humbnails", checkable, on at first; kept in the settings
    QMenu* Help1 = nullptr;
    QAction* GoToHelpPage1 = nullptr;

    // ---- the crawl ----
    // The engine with its client (NMHTTP1) and all of the crawl's state.
    SiteCrawl& crawl() { return *crawl_; }
    const SiteCrawl& crawl() const { return *crawl_; }

    // ---- lifecycle (website.cpp) ----
    void FormCreate();
    // Saves the settings; the window is then freed by whoever closed it (the close event
    // deletes it: the main form's close ends the program).
    void FormClose();
    void Exit1Click();
    // File > "Add Folder to Archive...": the folder chosen, then addFolderToArchive
    // (gallery_archive.cpp).
    void AddFolderToArchive1Click();
    // File > "&Resume Last Run" (website_resume.cpp): the boxes set to the options of the
    // archive's last run cut short, and that run goes on where it was.
    void Resume1Click();
    // The item is live when no run is in progress and the archive holds a run to resume.
    void updateResume1();
    // The boxes set from a run's runOptions text (the names it does not hold stay as they are).
    void setRunOptions(const std::string& text);
    // Hashes the pictures `folder` holds into the archive, with a progress box whose Stop
    // ends it after the picture in hand; the log sums it up.
    void addFolderToArchive(const std::string& folder);
    void GoToHelpPage1Click();
    // Writes the redirect page (redirectPagePath) and hands it to the desktop.
    void openWebPage(const std::string& address);

    // ---- dialogs ----
    void About1Click();
    void BrowseClick();
    void Button1Click();

    // ---- settings (settings_store.cpp) ----
    void loadSettings();
    void saveSettings();
    // What the load learnt that the save must respect (settings_store.cpp).
    std::shared_ptr<SettingsSession> settingsSession;

    // ---- gallery (gallery.cpp) ----
    // The list, its moves, deletes and undo, without widgets; imageList shows its entries.
    review::GalleryModel& gallery() { return *gallery_; }
    // Whether the selected picture is still being decoded (the previous one on view till then).
    bool pictureDecoding() const { return awaitedPicture_ != 0; }
    // The frame of the animated GIF on view, -1 when none plays.
    int animationFrame() const;
    // Whether entry `row` shows its thumbnail.
    bool thumbnailShown(int row) const;
    // View > Thumbnails: each entry shows a thumbnail beside its name while it is checked.
    void Thumbnails1Click();
    // Shows the selected picture; also called by the crawl's success event for the first
    // picture listed in an empty gallery. Does nothing when no entry is selected.
    void imageListClick();
    // Lists a picture of the incoming directory by its file name, the file system's bytes in
    // whatever encoding (the crawl's downloads); the first entry of an empty gallery is shown.
    // A hidden name (a download still in progress) is never listed.
    void listPicture(const std::string& name);
    // Moves ("m", "M", "1") or deletes ("2", ".", Backspace, "D", "d") the selected picture.
    void imageListKeyPress(char& key);
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void btnDisplayClick();
    void ShowAllGraphicsInIncomingDirectory1Click();
    void FullScreen1Click();
    // Esc: leaves the full-screen picture or full screen where the window is in one, else
    // stops the run in progress.
    void EscapeKey();
    // Shows the picture alone on the whole screen, or, when it is, the window as it was
    // (also Esc in the picture).
    void FullScreenPicture1Click();
    // The picture's scale (see PictureView): the fit follows the menu item's check mark; the
    // zoom keeps the point in the middle of the view where it is.
    void FitToWindow1Click();
    void ZoomIn1Click();
    void ZoomOut1Click();
    void ActualSize1Click();
    // Undoes the gallery's last step (a move, a delete, Move All, Delete All) and says what it
    // undid on the status line.
    void Undo1Click();

    // ---- the crawl's handlers, forwarded to the engine ----
    void btnGoClick();
    void btnStopClick();
    void go(const std::string& url, int level);
    void scanPage(int level, const std::string& base);
    void retrieveImage(const std::string& address);
    void NMHTTP1HostResolved();
    void NMHTTP1Connect();
    void NMHTTP1InvalidHost(bool& handled);
    void NMHTTP1ConnectionFailed();
    void NMHTTP1PacketRecvd();
    void NMHTTP1Redirect(bool& handled);
    void NMHTTP1Success(TCmdType kind);
    void NMHTTP1Failure(TCmdType kind);
    void NMHTTP1Status(const std::string& status);
    void NMHTTP1Disconnect();
    void NMHTTP1AuthenticationNeeded();

    // ---- what the crawl sees of the window (website_crawl_host.cpp) ----
    std::string addressText() override;
    std::string incomingText() override;
    std::string transferText() override;
    std::string depthText() override;
    bool walkOffsiteChecked() override;
    bool getTwiceChecked() override;
    bool sameNameChecked() override;
    bool minSizeChecked() override;
    std::string minSizeText() override;
    bool proxyChecked() override;
    std::string proxyHostText() override;
    std::string proxyPortText() override;
    std::string waitBetweenRequestsText() override;
    int connectionsPerSite() override;
    bool widerPictureSourcesChecked() override;
    bool morePictureTypesChecked() override;
    bool readMarkupChecked() override;
    bool skipEarlierRunsChecked() override;
    bool skipDuplicatesChecked() override;
    std::string minPixelsText() override;
    // The archive at $XDG_DATA_HOME/gleanery/archive.sqlite3, opened when first asked for.
    PictureArchive* archive() override;
    std::string runOptions() override;
    void runBegins() override;
    void runEnds() override;
    void recordHistory(const std::string& typed) override;
    void showStatus(const std::string& text) override;
    // Appends one line to the Log tab (the crawl's log and the gallery's messages).
    void addToLog(const std::string& text) override;
    void showProgress(int maximum, int position) override;
    void showProgressPosition(int position) override;
    void showProgressLabel(const std::string& text) override;
    void pictureListed(const std::string& name) override;
    bool askYesNo(const std::string& question) override;
    void showError(const std::string& text) override;
    LoginAnswer askLogin(const LoginAsk& ask) override;
    void restartFromAddressBox() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    // The smallest window in which no control overlaps another or leaves the window.
    void setMinimumLayout();
    // A window wider than its minimum: the Site tab's three boxes take the room, the controls
    // right of them keep their order and distance; the gallery's list takes a share too.
    void stretchLayout();
    struct Placed {
        QWidget* control;
        QRect atMinimum;
        bool widens; // a box that takes the room; else a control that moves right with it
    };
    std::vector<Placed> siteAtMinimum_;
    void buildMenus();
    void wireCrawl();
    // The gallery's model and its menu items (gallery.cpp).
    void buildGallery();
    void buildGalleryMenus();
    // The review keys wherever the gallery has the focus; true when the key was taken.
    bool galleryKey(QObject* watched, QKeyEvent* key);
    // A decode the window asked for has come back (gallery.cpp).
    void pictureDecoded(std::uint64_t ticket, const PictureDecoder::Decoded& picture,
                        const std::string& error);
    // "Tried to display but can't:  " and the reason, in a box and in the log.
    void showDisplayFailure(const std::string& reason);
    void showPicture(const PictureDecoder::Decoded& picture); // the awaited one, now on view
    void updatePictureFacts();
    // The picture in its canvas: centred while fitted, else at the margin from the top left.
    void placePicture();
    // Asks for thumbnails: those in view first, then entry `row` (-1: every entry; -2: none).
    void askThumbnails(int row);
    void thumbnailMade(const std::string& path, const QImage& icon);
    static constexpr int thumbnailIconSize = 32;
    // Gallery steps.
    bool deleteSelected(); // false when the file is still there and the entry stayed
    bool moveSelected();   // false when the move failed and the entry stayed
    // The archive learns what the gallery did with the picture at `from` (now at `to`), and
    // the status line says when the picture at `path` was seen before under another name
    // (gallery_archive.cpp).
    friend class WindowGalleryArchive; // gallery_archive.cpp: the gallery model's calls
    void archiveGalleryAction(PictureState state, const std::string& from, const std::string& to);
    void showSeenBefore(const std::string& path);
    void selectAfterRemoval(int removed);
    static bool isGalleryKey(char key);
    void zoomKeepingCentre(void (PictureView::*step)());
    // The menu items whose shortcuts come before a control's own use of the keys.
    std::vector<QAction*> windowShortcuts() const;
    // Go's click: btnGoClick (or, `resume`, the last run cut short), counted so a close during
    // a run waits for it to unwind.
    void runGuarded(bool resume = false);
    void runEnded();

    std::unique_ptr<SiteCrawl> crawl_;
    std::unique_ptr<PictureDecoder> decoder_;
    std::unique_ptr<GifAnimation> animation_; // the animated GIF on view, playing
    std::unique_ptr<ThumbnailMaker> thumbnails_;
    std::uint64_t awaitedPicture_ = 0; // the decode whose picture is to be shown; 0: none
    std::string awaitedName_, shownName_;
    long long awaitedBytes_ = 0, shownBytes_ = 0;
    std::unique_ptr<review::GalleryModel> gallery_;
    std::unique_ptr<review::GalleryObserver> gallerySync_;
    std::unique_ptr<review::GalleryArchive> galleryArchive_;
    std::unique_ptr<review::GalleryArchive> makeGalleryArchive(); // gallery_archive.cpp
    struct GalleryBatch;
    bool galleryBatch_ = false;     // in Move All or Delete All
    bool galleryStopBatch_ = false; // the user said No to deleting for good
    bool deleteForGood_ = false;    // and Yes, for the rest of this Delete All
    bool pictureAlone_ = false;     // Full Screen Picture is on
    bool maximizedBeforePicture_ = false;
    std::vector<QWidget*> shownBeforePicture_;
    std::unique_ptr<PictureArchive> archive_;
    // While a run is on: the repaint pacing, and one log batch per run (the login restart
    // nests one).
    std::unique_ptr<RepaintPacer> runPacer_;
    std::vector<std::unique_ptr<ActivityLog::Batch>> runLogBatches_;
    int runsInProgress_ = 0;
    bool closePending_ = false;
    bool settingsSaved_ = false;
};

// The three start addresses offered when the history is empty (host and path, no scheme).
const std::vector<std::string>& sampleAddresses();
