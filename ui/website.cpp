#include "website.h"

#include "about_dlg.h"
#include "choose_dir.h"
#include "file_list_box.h"
#include "gallery_model.h"
#include "gif_animation.h"
#include "thumbnail_maker.h"
#include "nmhttp.h"
#include "paced_list_widget.h"
#include "picture_decoder.h"
#include "picture_view.h"
#include "repaint_pacer.h"
#include "site_crawl.h"
#include "vcl.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <functional>
#include <initializer_list>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string homePageUrl;
std::string helpPageUrl;

namespace {
// The project's site. The reserved .example name stands in until the project has a domain.
constexpr const char* homeSite = "http://www.gleanery.example/";

DesktopOpener& desktopOpener() {
    static DesktopOpener opener;
    return opener;
}

QString qs(const char* text) {
    return QString::fromUtf8(text);
}

template <class W> W* placed(QWidget* parent, int left, int top, int width, int height) {
    auto* w = new W(parent);
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel* label(QWidget* parent, int left, int top, const char* caption) {
    auto* l = new QLabel(qs(caption), parent);
    l->move(left, top);
    l->adjustSize();
    return l;
}

QPushButton* button(QWidget* parent, int left, int top, int width, int height, const char* caption,
                    const char* hint) {
    auto* b = placed<QPushButton>(parent, left, top, width, height);
    b->setText(qs(caption));
    b->setToolTip(qs(hint));
    // A focused button takes Enter itself, as buttons on a form do.
    b->setAutoDefault(true);
    return b;
}

QLineEdit* edit(QWidget* parent, int left, int top, int width, int height, const char* hint) {
    auto* e = placed<QLineEdit>(parent, left, top, width, height);
    if (hint)
        e->setToolTip(qs(hint));
    return e;
}

QCheckBox* check(QWidget* parent, int left, int top, int width, int height, const char* caption,
                 const char* hint) {
    auto* c = placed<QCheckBox>(parent, left, top, width, height);
    c->setText(qs(caption));
    if (hint)
        c->setToolTip(qs(hint));
    c->setChecked(false);
    return c;
}

// The gallery's list box. Only the user's own moves of the selection show a picture; the
// gallery selecting an entry itself shows it explicitly, once.
class GalleryList : public PacedListWidget {
public:
    using PacedListWidget::PacedListWidget;
    std::function<void()> selectionMovedByKey;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int before = currentRow();
        QListWidget::keyPressEvent(event);
        if (currentRow() != before && currentRow() >= 0 && selectionMovedByKey)
            selectionMovedByKey();
    }
};

QString supportText() {
    return qs("Having trouble running Gleanery? Write to help@gleanery.example\n"
              "\n"
              "Found a fault in Gleanery? Report it to bugs@gleanery.example\n"
              "\n"
              "Missing a feature? Send your suggestion to ideas@gleanery.example");
}
} // namespace

void setProgramTexts() {
    homePageUrl = homeSite;
    helpPageUrl = std::string(homeSite) + "help.html";
    // Installed (or built) beside the program: <prefix>/bin/gleanery, <prefix>/share/gleanery.
    if (QCoreApplication::instance()) {
        const QFileInfo installed(QCoreApplication::applicationDirPath() +
                                  qs("/../share/gleanery/help.html"));
        if (installed.isFile())
            helpPageUrl =
                QUrl::fromLocalFile(installed.canonicalFilePath()).toString().toStdString();
    }
}

std::string redirectPagePath() {
    // Not the current directory: the chooser makes any folder current, and the page would be
    // left among the user's pictures.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder =
        QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
    return QDir(folder).filePath(qs(redirectPageName)).toStdString();
}

DesktopOpener setDesktopOpener(DesktopOpener opener) {
    return std::exchange(desktopOpener(), std::move(opener));
}

TfrmWebsite::TfrmWebsite(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(qs("Gleanery!"));
    // The desktop's own font family at the form's 8 points, the size its design positions
    // were laid out for, so captions fit their controls.
    QFont formFont = font();
    formFont.setPointSize(8);
    setFont(formFont);
    setGeometry(25, 25, 758, 596); // design placement; the settings replace it
    buildLayout();
    buildGallery();
    buildMenus();
    setMinimumLayout();
    FileListBox1 = std::make_unique<FileListBox>();
    FileListBox1->Mask = "*.jpg;*.gif";
    wireCrawl();
    // Enter anywhere in the window presses Go; see eventFilter.
    qApp->installEventFilter(this);
    // The two lists start empty (they are members); then the settings fill the controls. A
    // failing load is reported and the window opens all the same.
    vclGuard([this] { FormCreate(); });
}

TfrmWebsite::~TfrmWebsite() {
    if (qApp)
        qApp->removeEventFilter(this);
    // The crawl and its client go before the controls its events write to.
    crawl_.reset();
}

void TfrmWebsite::buildLayout() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    PageControl1 = new QTabWidget(central);
    PageControl1->setFixedHeight(209);
    column->addWidget(PageControl1);

    // ---- Site ----
    Site = new QWidget;
    PageControl1->addTab(Site, qs("Site"));
    lblURL = label(Site, 21, 20, "http://");
    urlSelector = placed<QComboBox>(Site, 64, 16, 369, 21);
    urlSelector->setEditable(true);
    // The history is kept by the Go action alone; Enter must not add entries on its own.
    urlSelector->setInsertPolicy(QComboBox::NoInsert);
    urlSelector->setToolTip(qs("Type in a URL or select from the list"));
    btnGo = button(Site, 440, 14, 57, 25, "&Go!", "Start collecting images off website");
    btnGo->setDefault(true);
    btnStop = button(Site, 504, 14, 57, 25, "&Stop", "Abort transfer.");
    lblDirectory = label(Site, 9, 54, "Incoming:");
    incomingDir = edit(Site, 64, 50, 369, 21,
                       "This is the \"incoming\" directory where images are stored as they're "
                       "downloaded.");
    Browse = button(Site, 440, 48, 57, 25, "Browse",
                    "Select a new \"incoming\" directory to store downloaded images.");
    Label1 = label(Site, 12, 86, "Transfer:");
    xferDir = edit(Site, 64, 82, 369, 21, "Enter the path where you'd like to move images to.");
    Button1 = button(Site, 440, 80, 57, 25, "Browse",
                     "Choose the directory to where you want to move images you want to keep.");
    progressLabel = label(Site, 512, 88, "");
    progressLabel->setMinimumWidth(120);
    progressLabel->resize(120, progressLabel->sizeHint().height());
    Depth = label(Site, 16, 116, "Depth:");
    recurseDepth = edit(Site, 64, 112, 25, 21, "How many links to follow off main URL.");
    ProgressBar1 = placed<QProgressBar>(Site, 440, 112, 153, 25);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setToolTip(qs("Displays how much of current file has been downloaded"));
    // Before the settings are loaded the box shows the first sample address.
    urlSelector->setEditText(QString::fromStdString(sampleAddresses()[0]));

    // ---- Options ----
    Options = new QWidget;
    PageControl1->addTab(Options, qs("Options"));
    walkOffsite = check(Options, 8, 16, 121, 17, "Don't Walk Offsite",
                        "When following links, OK to move off primary website you gave?");
    getTwice = check(Options, 7, 40, 242, 17, "Don't download pics twice during this session",
                     "If the exact same link to an image is encountered, it's only downloaded the "
                     "first time");
    chkSameName = check(Options, 7, 64, 290, 17,
                        "Don't download any pics if name is already in Incoming directory",
                        "If the graphic file name already exists, don't download it");
    chkMinSize = check(Options, 8, 88, 145, 17, "Minimum picture size (Kb):",
                       "If a picture is less than this many Kilobytes, don't download it");
    minSize = edit(Options, 160, 86, 33, 21, nullptr);
    isProxy = check(Options, 8, 114, 81, 17, "Use Proxy:", nullptr);
    Edit1 = edit(Options, 88, 112, 161, 21, "If you have a firewall, enter your proxy here.");
    Label2 = label(Options, 272, 116, "Proxy Port:");
    Edit3 = edit(Options, 336, 112, 41, 21, "If you have a firewall, enter the proxy port here.");
    waitLabel = label(Options, 8, 142, "Wait between requests (ms):");
    waitBetween = edit(Options, 160, 138, 49, 21,
                       "A pause after each request, kinder to busy servers; 0 for none.");
    connectionsLabel = label(Options, 272, 142, "Connections per site:");
    connectionsBox = placed<QSpinBox>(Options, 384, 138, 49, 21);
    connectionsBox->setRange(fewestConnectionsPerSite, mostConnectionsPerSite);
    connectionsBox->setValue(firstStartConnectionsPerSite);
    connectionsBox->setToolTip(
        qs("How many requests go to one site at once, fetching ahead of the walk; 1 for one at "
           "a time. A wait between requests always uses one."));
    // What counts as a picture: a column of its own beside the two short rows at the top.
    chkWiderSources = check(
        Options, 272, 16, 121, 17, "Find pictures in srcset, lazy-loading and style attributes",
        "Besides IMG SRC and picture links, look in srcset, lazy-loading and style "
        "attributes");
    chkWiderSources->setChecked(true);
    chkMoreTypes = check(Options, 272, 40, 121, 17, "Also collect .jpeg and .png",
                         "Besides .jpg and .gif, download .jpeg and .png pictures and list them "
                         "in the gallery");
    chkReadMarkup = check(Options, 8, 162, 121, 17,
                          "Read pages as markup (skip scripts, comments and text; any quotes)",
                          "Read each page as a browser does: values only from tags' attributes, "
                          "in any quotes or none; nothing from scripts, comments or text");
    // What was collected before: the archive's options, a column of their own on the right.
    chkSkipEarlier = check(Options, 400, 64, 240, 17, "Skip pictures collected in earlier runs",
                           "Don't request a picture address that an earlier run collected, "
                           "even when the picture was moved or deleted since");
    chkSkipDuplicates = check(Options, 400, 88, 200, 17, "Skip duplicates by content",
                              "Don't keep a picture whose bytes were collected before under any "
                              "address or name, nor one you trashed");
    minPixelsLabel = label(Options, 400, 116, "Skip pictures smaller than");
    minPixels = edit(Options, 552, 112, 73, 21,
                     "Width x height, such as 300x300: a smaller picture's transfer ends as soon "
                     "as its header gives its size. Empty for none.");
    minPixels->setPlaceholderText(qs("W \u00d7 H"));
    minPixelsUnit = label(Options, 632, 116, "pixels");
    // Check boxes wide enough for their captions in the desktop's font.
    for (QCheckBox* c : {walkOffsite, getTwice, chkSameName, chkMinSize, isProxy, chkWiderSources,
                         chkMoreTypes, chkReadMarkup, chkSkipEarlier, chkSkipDuplicates})
        c->resize(std::max(c->width(), c->sizeHint().width()), c->height());
    minSize->move(std::max(160, chkMinSize->x() + chkMinSize->width() + 4), 86);
    waitLabel->resize(waitLabel->sizeHint());
    waitBetween->move(std::max(minSize->x(), waitLabel->x() + waitLabel->width() + 4), 138);
    // In the proxy port's column, or clear of the wait's box where the font pushed it on.
    connectionsLabel->move(std::max(Label2->x(), waitBetween->x() + waitBetween->width() + 16),
                           142);
    connectionsBox->setGeometry(connectionsLabel->x() + connectionsLabel->width() + 4, 138,
                                std::max(49, connectionsBox->sizeHint().width()), 21);
    // Clear of the rows' own boxes, however wide the desktop's font made them.
    const int topRowsEnd =
        std::max(walkOffsite->x() + walkOffsite->width(), getTwice->x() + getTwice->width());
    const int pictureColumn = std::max(272, topRowsEnd + 16);
    chkWiderSources->move(pictureColumn, 16);
    chkMoreTypes->move(pictureColumn, 40);
    // A row of its own below the wait, as far down as the rows above are apart: its caption is
    // as long as the page is wide.
    chkReadMarkup->move(8, waitBetween->y() + 24);
    // Clear of the rows on its left (the same-name box, the proxy's port), whatever the font.
    const int archiveColumn =
        std::max({400, chkSameName->x() + chkSameName->width() + 16,
                  Edit3->x() + Edit3->width() + 16});
    chkSkipEarlier->move(archiveColumn, 64);
    chkSkipDuplicates->move(archiveColumn, 88);
    minPixelsLabel->resize(minPixelsLabel->sizeHint());
    minPixelsLabel->move(archiveColumn, 116);
    minPixels->move(archiveColumn + minPixelsLabel->width() + 4, 112);
    minPixelsUnit->resize(minPixelsUnit->sizeHint());
    minPixelsUnit->move(minPixels->x() + minPixels->width() + 4, 116);

    // ---- Log, Support ----
    tabLog = new QWidget;
    PageControl1->addTab(tabLog, qs("Log"));
    textLog = new QPlainTextEdit(tabLog);
    auto* logLayout = new QVBoxLayout(tabLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(textLog);
    // The tab keeps the newest lines; every line also goes to the file named below it.
    const QString logFile = ActivityLogFile::defaultPath();
    ActivityLog::of(textLog).writeToFile(logFile);
    auto* logFileLabel = new QLabel(tabLog);
    logFileLabel->setObjectName(qs("logFileLabel"));
    logFileLabel->setTextFormat(Qt::PlainText);
    logFileLabel->setText(qs("Full log: ") + logFile);
    logFileLabel->setToolTip(qs("This tab keeps the newest %1 lines. Every line is also in this "
                                "file; earlier ones in the files ending .1 and .2 beside it.")
                                 .arg(ActivityLog::keptLines));
    logFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path must not widen the window: the label shows what fits.
    logFileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    logLayout->addWidget(logFileLabel);

    TabSheet1 = new QWidget;
    PageControl1->addTab(TabSheet1, qs("Support"));
    Memo1 = new QPlainTextEdit(TabSheet1);
    Memo1->setPlainText(supportText());
    auto* supportLayout = new QVBoxLayout(TabSheet1);
    supportLayout->setContentsMargins(0, 0, 0, 0);
    supportLayout->addWidget(Memo1);

    PageControl1->setCurrentWidget(Site);

    // ---- gallery ----
    Panel1 = new QWidget(central);
    column->addWidget(Panel1, 1);
    auto* panelColumn = new QVBoxLayout(Panel1);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);
    Panel2 = new QWidget(Panel1);
    Panel2->setFixedHeight(41);
    panelColumn->addWidget(Panel2);
    Button2 = button(Panel2, 40, 8, 75, 25, "&Move Image",
                     "Move hilited image from Incoming to Xfer directory");
    Button3 = button(Panel2, 136, 8, 89, 25, "Move &All Images",
                     "Move all images in Incoming directory to Xfer directory");
    Button4 = button(Panel2, 240, 8, 75, 25, "&Delete Image", "Delete hilited image from disk");
    Button5 = button(Panel2, 328, 8, 97, 25, "D&elete All Images",
                     "Delete all images in Incoming directory from disk");
    btnDisplay = button(Panel2, 432, 8, 137, 25, "Display &Images in Directory",
                        "Read all images in Incoming directory and put in display list");
    // At their design places while their captions fit; where the desktop's font needs more
    // room, a button grows and the ones after it make way, so no caption is cut.
    int nextFree = 0;
    for (QPushButton* b : {Button2, Button3, Button4, Button5, btnDisplay}) {
        const int left = std::max(b->x(), nextFree);
        const int width = std::max(b->width(), b->sizeHint().width());
        b->setGeometry(left, b->y(), width, b->height());
        nextFree = left + width + 6;
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    panelColumn->addLayout(row, 1);
    auto* list = new GalleryList(Panel1);
    // Moving the selection with the keyboard shows the picture, as a click does.
    list->selectionMovedByKey = [this] { vclGuard([this] { imageListClick(); }); };
    imageList = list;
    imageList->setFixedWidth(160);
    imageList->setSelectionMode(QAbstractItemView::SingleSelection);
    // One line of text per entry: sizing them all alike, and laying them out in batches,
    // keeps adding an entry cheap when the crawl lists thousands of pictures.
    imageList->setUniformItemSizes(true);
    imageList->setLayoutMode(QListView::Batched);
    row->addWidget(imageList);
    ScrollBox1 = new QScrollArea(Panel1);
    ScrollBox1->setWidgetResizable(false);
    auto* canvas = new QWidget;
    Image1 = new PictureView(canvas);
    Image1->move(5, 5);
    canvas->resize(5, 5);
    ScrollBox1->setWidget(canvas);
    row->addWidget(ScrollBox1, 1);
    // The canvas holds the picture as shown with its margin on the top and left; a fitted
    // picture fits the scroll box.
    connect(Image1, &PictureView::resized, canvas, [this] { placePicture(); });
    Image1->setFitArea(ScrollBox1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(true);
    setStatusBar(StatusBar1);
}

void TfrmWebsite::setMinimumLayout() {
    // Each page and the button strip keep room for their controls at their places (after the
    // growth that fits their captions), with a margin on the right and below as wide as the
    // design's on the left; the gallery keeps a few rows of its list. The tab widget, the
    // window's layout and so the window's minimum follow from these.
    constexpr int margin = 8;
    constexpr int galleryRows = 6;
    for (QWidget* page : {Site, Options}) {
        const QRect used = page->childrenRect();
        page->setMinimumSize(used.right() + 1 + margin, used.bottom() + 1 + margin);
    }
    Panel2->setMinimumWidth(Panel2->childrenRect().right() + 1 + margin);
    imageList->setMinimumHeight(galleryRows * imageList->fontMetrics().height() +
                                2 * imageList->frameWidth());
    // In force before the settings place the window, so that a placement smaller than this
    // (stored, or the first start's) is raised to it.
    layout()->activate();
    // Where the Site tab's controls stand at the minimum, for stretchLayout.
    for (QWidget* box : {static_cast<QWidget*>(urlSelector), static_cast<QWidget*>(incomingDir),
                         static_cast<QWidget*>(xferDir)})
        siteAtMinimum_.push_back({box, box->geometry(), true});
    for (QWidget* control : std::initializer_list<QWidget*>{btnGo, btnStop, Browse, Button1,
                                                            progressLabel, ProgressBar1})
        siteAtMinimum_.push_back({control, control->geometry(), false});
    Site->installEventFilter(this);
    Panel1->installEventFilter(this);
}

void TfrmWebsite::stretchLayout() {
    // The pages share the tab widget's width: at the window's minimum it is the widest page's.
    const int extra =
        std::max(0, Site->width() - std::max(Site->minimumWidth(), Options->minimumWidth()));
    for (const Placed& p : siteAtMinimum_) {
        if (p.widens)
            p.control->resize(p.atMinimum.width() + extra, p.atMinimum.height());
        else
            p.control->move(p.atMinimum.x() + extra, p.atMinimum.y());
    }
    // The list keeps its width up to a window five times as wide, then takes a fifth.
    constexpr int listWidth = 160;
    imageList->setFixedWidth(std::max(listWidth, Panel1->width() / 5));
}

std::vector<QAction*> TfrmWebsite::windowShortcuts() const {
    return {ShowAllGraphicsInIncomingDirectory1,
            About1,
            FullScreen1,
            FitToWindow1,
            ZoomIn1,
            ZoomOut1,
            ActualSize1};
}

void TfrmWebsite::buildMenus() {
    MainMenu1 = menuBar();
    File1 = MainMenu1->addMenu(qs("&File"));
    ShowAllGraphicsInIncomingDirectory1 =
        File1->addAction(qs("Show All Graphics In &Incoming Directory"));
    ShowAllGraphicsInIncomingDirectory1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    AddFolderToArchive1 = File1->addAction(qs("Add Folder to Arc&hive..."));
    Resume1 = File1->addAction(qs("&Resume Last Run"));
    Resume1->setEnabled(false);
    About1 = File1->addAction(qs("&About"));
    About1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // Esc is shown, not bound: it is the window's own key (EscapeKey), which leaves full
    // screen first.
    Stop1 = File1->addAction(qs("S&top\tEsc"));
    Stop1->setEnabled(false);
    N1 = File1->addSeparator();
    Exit1 = File1->addAction(qs("E&xit"));

    View1 = MainMenu1->addMenu(qs("&View"));
    FullScreen1 = View1->addAction(qs("&Full Screen"));
    FullScreen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    FullScreen1->setCheckable(true);
    View1->addSeparator();
    // Ctrl+T: free among the menus' shortcuts, and the gallery's keys are plain characters.
    FitToWindow1 = View1->addAction(qs("Fi&t to Window"));
    FitToWindow1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    FitToWindow1->setCheckable(true);
    ZoomIn1 = View1->addAction(qs("Zoom &In"));
    // Ctrl++ is Ctrl+Shift+= on many keyboards; Ctrl+= saves the Shift.
    ZoomIn1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ZoomOut1 = View1->addAction(qs("Zoom &Out"));
    ZoomOut1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    ActualSize1 = View1->addAction(qs("&Actual Size"));
    ActualSize1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

    buildGalleryMenus();
    Help1 = MainMenu1->addMenu(qs("&Help"));
    GoToHelpPage1 = Help1->addAction(QString::fromStdString("&Go to " + helpPageUrl));

    // The menus' shortcuts work wherever the focus is in the window.
    for (QAction* a : windowShortcuts())
        a->setShortcutContext(Qt::WindowShortcut);

    connect(ShowAllGraphicsInIncomingDirectory1, &QAction::triggered, this,
            vclSlot([this] { ShowAllGraphicsInIncomingDirectory1Click(); }));
    connect(About1, &QAction::triggered, this, vclSlot([this] { About1Click(); }));
    connect(Exit1, &QAction::triggered, this, vclSlot([this] { Exit1Click(); }));
    connect(Stop1, &QAction::triggered, this, vclSlot([this] { btnStopClick(); }));
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, vclSlot([this] { EscapeKey(); }));
    connect(AddFolderToArchive1, &QAction::triggered, this,
            vclSlot([this] { AddFolderToArchive1Click(); }));
    connect(Resume1, &QAction::triggered, this, vclSlot([this] { Resume1Click(); }));
    // Asked when the menu opens: the archive is not opened for a window that never looks.
    connect(File1, &QMenu::aboutToShow, this, vclSlot([this] { updateResume1(); }));
    connect(FullScreen1, &QAction::triggered, this, vclSlot([this] { FullScreen1Click(); }));
    connect(FitToWindow1, &QAction::triggered, this, vclSlot([this] { FitToWindow1Click(); }));
    connect(ZoomIn1, &QAction::triggered, this, vclSlot([this] { ZoomIn1Click(); }));
    connect(ZoomOut1, &QAction::triggered, this, vclSlot([this] { ZoomOut1Click(); }));
    connect(ActualSize1, &QAction::triggered, this, vclSlot([this] { ActualSize1Click(); }));
    // The zoom ends the fit; the check mark says so.
    connect(Image1, &PictureView::fitToWindowChanged, FitToWindow1, &QAction::setChecked);
    connect(GoToHelpPage1, &QAction::triggered, this, vclSlot([this] { GoToHelpPage1Click(); }));

    connect(Browse, &QPushButton::clicked, this, vclSlot([this] { BrowseClick(); }));
    connect(Button1, &QPushButton::clicked, this, vclSlot([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, vclSlot([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, vclSlot([this] { Button3Click(); }));
    connect(Button4, &QPushButton::clicked, this, vclSlot([this] { Button4Click(); }));
    connect(Button5, &QPushButton::clicked, this, vclSlot([this] { Button5Click(); }));
    connect(btnDisplay, &QPushButton::clicked, this, vclSlot([this] { btnDisplayClick(); }));
    // A click on an entry, and moving the selection with the arrow keys, shows the picture.
    connect(imageList, &QListWidget::itemClicked, this, vclSlot([this] { imageListClick(); }));
}

void TfrmWebsite::wireCrawl() {
    // The engine brings its client with the form's design settings and wires its events.
    crawl_ = std::make_unique<SiteCrawl>(*this);
    connect(btnGo, &QPushButton::clicked, this, vclSlot([this] { runGuarded(); }));
    connect(btnStop, &QPushButton::clicked, this, vclSlot([this] { btnStopClick(); }));
}

void TfrmWebsite::runGuarded(bool resume) {
    // Counts the runs in progress so that closing the window mid-crawl waits for the walk to
    // unwind before the window (and the client the walk is blocked in) is freed.
    ++runsInProgress_;
    struct Leave {
        TfrmWebsite* form;
        ~Leave() { form->runEnded(); }
    } leave{this};
    if (resume)
        crawl_->resumeLastRun();
    else
        btnGoClick();
}

void TfrmWebsite::runEnded() {
    if (--runsInProgress_ == 0 && closePending_)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfrmWebsite::FormCreate() {
    loadSettings();
}

void TfrmWebsite::FormClose() {
    saveSettings();
}

void TfrmWebsite::closeEvent(QCloseEvent* event) {
    if (!settingsSaved_) {
        settingsSaved_ = true;
        vclGuard([this] { FormClose(); });
    }
    if (runsInProgress_ > 0) {
        // The walk is still blocked inside a request on this window: end it, hide the window,
        // and close for good once it has returned (runEnded).
        closePending_ = true;
        crawl_->stopWalk = true;
        vclGuard([this] { btnStopClick(); });
        hide();
        event->ignore();
        return;
    }
    setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
    // Hidden while the walk unwound, the window no longer counts as the last one closing, so
    // Qt would not end the program: this close does, as the close the user asked for.
    if (closePending_ && QGuiApplication::quitOnLastWindowClosed())
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TfrmWebsite::Exit1Click() {
    // A missing file is no error; unlink, not remove, so a folder of that name is left alone.
    ::unlink(redirectPagePath().c_str());
    close();
}

void TfrmWebsite::GoToHelpPage1Click() {
    openWebPage(helpPageUrl);
}

void TfrmWebsite::openWebPage(const std::string& address) {
    const std::string page = "<HTML><HEAD><META HTTP-EQUIV=\"refresh\" CONTENT=\"0;URL=" + address +
                             "\"></HEAD><BODY><CENTER><H3>One moment please...</H3></CENTER>"
                             "</BODY></HTML>";
    // Nothing here is reported: a page that cannot be written or opened is the desktop's to
    // complain about.
    // Without a runtime directory the page goes to the temporary directory, a shared one: a
    // link planted under the page's name is not followed, anything but a plain file (a pipe
    // nobody reads, say) is left alone rather than waited on, and so is another user's file,
    // not even truncated.
    const std::string path = redirectPagePath();
    bool written = false;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::ftruncate(fd, 0) == 0) {
            std::size_t done = 0;
            while (done < page.size()) {
                const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            written = done == page.size();
        }
        ::close(fd);
    }
    // Where the page is not ours, the desktop gets the address itself rather than whatever
    // that file says.
    const QUrl url = written ? QUrl::fromLocalFile(QString::fromStdString(path))
                             : QUrl(QString::fromStdString(address));
    if (desktopOpener())
        desktopOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

bool TfrmWebsite::event(QEvent* e) {
    // Status tips would overwrite the status line's one text; it belongs to the crawl.
    if (e->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(e);
}

namespace {
// The keys a text box edits with (Ctrl+A selects all, ...), which it keeps over the menus'.
bool isEditingKey(const QKeyEvent& key) {
    static constexpr QKeySequence::StandardKey editing[] = {
        QKeySequence::SelectAll,         QKeySequence::Copy,
        QKeySequence::Cut,               QKeySequence::Paste,
        QKeySequence::Undo,              QKeySequence::Redo,
        QKeySequence::Delete,            QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,   QKeySequence::DeleteEndOfLine,
        QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToNextWord,    QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
        QKeySequence::SelectNextWord,    QKeySequence::SelectPreviousWord,
    };
    for (const QKeySequence::StandardKey k : editing)
        if (key.matches(k))
            return true;
    return false;
}

// A box the user types or selects text in: a line edit (the address box's and the number
// boxes' too) or a multi-line text.
bool isTextBox(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}
} // namespace

bool TfrmWebsite::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Resize && (watched == Site || watched == Panel1))
        stretchLayout();
    if (e->type() == QEvent::ShortcutOverride) {
        // The menus' shortcuts come before a control's own use of the keys, as they do on the
        // form, but for a text box's editing keys: there Ctrl+A selects its text, elsewhere it
        // opens About.
        auto* w = qobject_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(e);
        const QKeySequence pressed(key->keyCombination());
        if (w && w->window() == this && !(isTextBox(w) && isEditingKey(*key)))
            for (const QAction* a : windowShortcuts())
                if (a->shortcuts().contains(pressed)) {
                    e->ignore();
                    return true;
                }
    }
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (galleryKey(watched, key))
            return true;
        if (watched == imageList && !key->text().isEmpty()) {
            // The gallery's keys act on the character the key delivers.
            const QByteArray bytes = key->text().toLatin1();
            if (bytes.size() == 1) {
                char c = bytes[0];
                vclGuard([this, &c] { imageListKeyPress(c); });
                // A move or delete already selected and showed the next picture; the list's
                // type-ahead must not then jump to an entry starting with that letter.
                if (isGalleryKey(bytes[0]))
                    return true;
            }
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto* w = qobject_cast<QWidget*>(watched);
            // Enter in any control of this window presses Go, but for the two multi-line texts
            // (a new line) and a focused button (which clicks itself).
            if (w && w->window() == this && w->isVisible() && !qobject_cast<QPushButton*>(w) &&
                !textLog->isAncestorOf(w) && w != textLog && !Memo1->isAncestorOf(w) &&
                w != Memo1 && !(urlSelector->view() && urlSelector->view()->isAncestorOf(w))) {
                if (btnGo->isEnabled())
                    btnGo->click();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void TfrmWebsite::EscapeKey() {
    // The picture alone on the screen first, then the window's full screen, then the run.
    if (FullScreenPicture1->isChecked())
        FullScreenPicture1Click();
    else if (FullScreen1->isChecked())
        FullScreen1Click();
    else if (Stop1->isEnabled())
        btnStopClick();
}

// The dialogs: a new one each time, owned by the window, modeless.
void TfrmWebsite::About1Click() {
    auto* about =
        new TAbout(this, homePageUrl, [this](const std::string& address) { openWebPage(address); });
    about->show();
}

void TfrmWebsite::BrowseClick() {
    (new TChooseDir(this, *incomingDir))->show();
}

void TfrmWebsite::Button1Click() {
    (new TChooseDir(this, *xferDir))->show();
}
