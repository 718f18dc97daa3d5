// The gallery: the list of pictures waiting in the incoming directory, the picture on view,
// and moving the keepers to the transfer directory or deleting the rest.
#include "website.h"

#include "file_list_box.h"
#include "gallery_model.h"
#include "gif_animation.h"
#include "picture_decoder.h"
#include "thumbnail_maker.h"
#include "picture_view.h"
#include "vcl.h"

#include <QAction>
#include <QKeyEvent>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QByteArray>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <system_error>
#include <unordered_map>
#include <cstdio>
#include <string>

namespace fs = std::filesystem;

namespace {

// File names are bytes. An entry keeps its picture's name exactly as the directory holds it,
// in its data, and shows it decoded, a replacement character for each byte that is no UTF-8:
// names from older sites and disks are often Latin-1 ("lat\xe9in1.jpg"), and Qt 6 takes every
// QString file name as UTF-8 whatever the locale, so the text alone cannot lead back to such a
// file. Paths are built from the bytes and handed to the file system as they are.
constexpr int fileNameRole = Qt::UserRole;

// The pictures the reload lists: what the crawl collects, the further types while "Also
// collect .jpeg and .png" is checked (".jpe" too, a JPEG's third ending).
constexpr const char* pictureMask = "*.jpg;*.gif";
constexpr const char* morePicturesMask = "*.jpg;*.gif;*.jpeg;*.jpe;*.png";

QListWidgetItem* galleryEntry(const std::string& name) {
    const QByteArray bytes = QByteArray::fromStdString(name);
    auto* item = new QListWidgetItem(QFile::decodeName(bytes));
    item->setData(fileNameRole, bytes);
    return item;
}

// A folder box's path as the file system takes it.
std::string folderOf(const QLineEdit* box) {
    return QFile::encodeName(box->text()).toStdString();
}

// The selected entry's row, -1 when none is selected. The list's current row alone is not
// enough: a Ctrl+click takes the selection off an entry that stays current, and what the user
// sees unselected must not be shown, moved or deleted.
int selectedRow(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    return item && item->isSelected() ? list->row(item) : -1;
}

// A plain file opened for reading: without waiting (a FIFO with no writer would hold the
// window until one came), its type asked of what was opened, so nothing swapped in at the name
// since is read instead. `key` names the file's version (device, inode, size, change time), so
// that a picture decoded ahead is never shown for a file replaced since. fd is -1 when it is no
// plain file or cannot be opened.
struct PlainFile {
    int fd = -1;
    std::string key;
    long long bytes = 0;
};

PlainFile openPlainFile(const std::string& path) {
    PlainFile file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0)
        return file;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(file.fd);
        file.fd = -1;
        return file;
    }
    file.key = path + '\n' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
               std::to_string(st.st_size) + ':' + std::to_string(st.st_ctim.tv_sec) + '.' +
               std::to_string(st.st_ctim.tv_nsec);
    file.bytes = st.st_size;
    return file;
}

// "512 bytes", "34.5 KB", "2.3 MB" (1024 to the step).
QString sizeText(long long bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
}

enum class GalleryKeyAction { None, Delete, Move };

// The one list of the gallery's keys, so what is offered and what is done cannot drift apart.
GalleryKeyAction galleryKeyAction(char key) {
    switch (key) {
    case '2':
    case '.':
    case '\b':
    case 'D':
    case 'd':
        return GalleryKeyAction::Delete;
    case 'm':
    case 'M':
    case '1':
        return GalleryKeyAction::Move;
    default:
        return GalleryKeyAction::None;
    }
}
} // namespace

bool TfrmWebsite::isGalleryKey(char key) {
    return galleryKeyAction(key) != GalleryKeyAction::None;
}

namespace {
// The list widget follows the model's list, entry for entry; it knows each entry's item by
// name, for the thumbnails that come back later.
class GalleryListSync : public review::GalleryObserver {
public:
    GalleryListSync(QListWidget* list, const review::GalleryModel& model,
                    std::function<void(int row)> listed, std::function<void()> changed)
        : list_(list), model_(model), listed_(std::move(listed)), changed_(std::move(changed)) {}
    void entriesReset() override {
        list_->clear();
        items_.clear();
        for (const std::string& name : model_.entries()) {
            QListWidgetItem* item = galleryEntry(name);
            items_.emplace(name, item);
            list_->addItem(item);
        }
        listed_(-1);
        changed_();
    }
    void entryInserted(int row) override {
        QListWidgetItem* item = galleryEntry(model_.name(row));
        items_.emplace(model_.name(row), item);
        list_->insertItem(row, item);
        listed_(row);
        changed_();
    }
    void entryRemoved(int row) override {
        QListWidgetItem* item = list_->takeItem(row);
        if (item) {
            const auto [from, to] =
                items_.equal_range(item->data(fileNameRole).toByteArray().toStdString());
            for (auto it = from; it != to; ++it)
                if (it->second == item) {
                    items_.erase(it);
                    break;
                }
        }
        delete item;
        changed_();
    }
    // The entries of a name (a name may be listed twice: the crawl's and a reload's).
    std::vector<QListWidgetItem*> items(const std::string& name) const {
        std::vector<QListWidgetItem*> found;
        const auto [from, to] = items_.equal_range(name);
        for (auto it = from; it != to; ++it)
            found.push_back(it->second);
        return found;
    }

private:
    QListWidget* list_;
    const review::GalleryModel& model_;
    std::function<void(int row)> listed_; // an entry came (-1: all are new)
    std::function<void()> changed_;       // the picture's place in the list may have moved
    std::unordered_multimap<std::string, QListWidgetItem*> items_;
};

// Places the picture again whenever the room it is shown in changes size.
class RoomWatch : public QObject {
public:
    RoomWatch(QObject* parent, std::function<void()> resized)
        : QObject(parent), resized_(std::move(resized)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize)
            resized_();
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> resized_;
};
} // namespace

void TfrmWebsite::buildGallery() {
    decoder_ = std::make_unique<PictureDecoder>(
        [this](std::uint64_t ticket, const PictureDecoder::Decoded& picture,
               const std::string& error) {
            vclGuard([&] { pictureDecoded(ticket, picture, error); });
        });
    animation_ = std::make_unique<GifAnimation>([this](HBITMAP frame) { Image1->setBitmap(frame); });
    gallery_ = std::make_unique<review::GalleryModel>();
    gallerySync_ = std::make_unique<GalleryListSync>(
        imageList, *gallery_, [this](int row) { askThumbnails(row); },
        [this] { updatePictureFacts(); });
    gallery_->setObserver(gallerySync_.get());
    // Every move, trash, delete and undo is recorded in the archive too.
    galleryArchive_ = makeGalleryArchive();
    gallery_->setArchive(galleryArchive_.get());
    thumbnails_ = std::make_unique<ThumbnailMaker>(
        thumbnailIconSize, [this](const std::string& path, const QImage& icon) {
            thumbnailMade(path, icon);
        });
    // The entries scrolled into view get theirs first.
    connect(imageList->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { askThumbnails(-2); });
    // The shown picture's facts, to the right of the crawl's texts, which keep the line's
    // own text (StatusBar1->currentMessage()).
    PictureFacts1 = new QLabel(StatusBar1);
    StatusBar1->addPermanentWidget(PictureFacts1);
    ScrollBox1->viewport()->installEventFilter(
        new RoomWatch(ScrollBox1, [this] { placePicture(); }));
    // The facts follow the selection (its place in the list) as well as the picture.
    connect(imageList, &QListWidget::currentRowChanged, this, [this] { updatePictureFacts(); });
}

void TfrmWebsite::askThumbnails(int row) {
    if (!Thumbnails1 || !Thumbnails1->isChecked() || gallery_->count() == 0)
        return;
    std::error_code ec;
    const std::string folder = fs::absolute(folderOf(incomingDir), ec).lexically_normal().string();
    const auto pathOf = [&](int r) {
        return folder + "/" + gallery_->name(r);
    };
    // The rows in view first (urgent), then, for a new list, all of them in order.
    const int first = std::max(0, imageList->indexAt(QPoint(0, 0)).row());
    int last = imageList->indexAt(QPoint(0, imageList->viewport()->height() - 1)).row();
    if (last < 0)
        last = std::min(gallery_->count() - 1, first + 60);
    for (int r = last; r >= first; --r)
        if (imageList->item(r) && imageList->item(r)->icon().isNull())
            thumbnails_->request(pathOf(r), true);
    if (row == -1)
        for (int r = 0; r < gallery_->count(); ++r)
            thumbnails_->request(pathOf(r), false);
    else if (row >= 0)
        thumbnails_->request(pathOf(row), false);
}

void TfrmWebsite::thumbnailMade(const std::string& path, const QImage& icon) {
    if (!Thumbnails1->isChecked() || icon.isNull())
        return;
    const std::size_t slash = path.rfind('/');
    const QIcon shown(QPixmap::fromImage(icon));
    for (QListWidgetItem* item :
         static_cast<GalleryListSync*>(gallerySync_.get())->items(path.substr(slash + 1)))
        item->setIcon(shown);
}

void TfrmWebsite::Thumbnails1Click() {
    const bool on = Thumbnails1->isChecked();
    thumbnails_->clear();
    imageList->setIconSize(on ? QSize(thumbnailIconSize, thumbnailIconSize) : QSize());
    if (on) {
        askThumbnails(-1);
        return;
    }
    for (int r = 0; r < imageList->count(); ++r)
        imageList->item(r)->setIcon(QIcon());
}

bool TfrmWebsite::thumbnailShown(int row) const {
    return row >= 0 && row < imageList->count() && !imageList->item(row)->icon().isNull();
}

void TfrmWebsite::buildGalleryMenus() {
    EditMenu1 = new QMenu(QStringLiteral("&Edit"), MainMenu1);
    MainMenu1->insertMenu(View1->menuAction(), EditMenu1);
    Undo1 = EditMenu1->addAction(QStringLiteral("&Undo"));
    Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Next to Full Screen, which hides the tabs; this hides everything but the picture.
    FullScreenPicture1 = new QAction(QStringLiteral("Full Screen &Picture"), View1);
    FullScreenPicture1->setShortcut(QKeySequence(Qt::Key_F11));
    FullScreenPicture1->setCheckable(true);
    View1->insertAction(View1->actions().value(1), FullScreenPicture1);
    View1->addSeparator();
    Thumbnails1 = View1->addAction(QStringLiteral("T&humbnails"));
    Thumbnails1->setCheckable(true);
    Thumbnails1->setChecked(true);
    imageList->setIconSize(QSize(thumbnailIconSize, thumbnailIconSize));
    connect(Thumbnails1, &QAction::triggered, this, vclSlot([this] { Thumbnails1Click(); }));
    // Also the window's own, so the keys work while the menu bar is hidden.
    addAction(Undo1);
    addAction(FullScreenPicture1);
    connect(Undo1, &QAction::triggered, this, vclSlot([this] { Undo1Click(); }));
    connect(FullScreenPicture1, &QAction::triggered, this,
            vclSlot([this] { FullScreenPicture1Click(); }));
    // The picture pane takes the focus on a click, so its keys reach the gallery.
    ScrollBox1->setFocusPolicy(Qt::StrongFocus);
}

bool TfrmWebsite::galleryKey(QObject* watched, QKeyEvent* key) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    const bool inList = widget == imageList;
    const bool inPicture = widget == ScrollBox1 || ScrollBox1->isAncestorOf(widget);
    if (!inList && !inPicture)
        return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key->key() == Qt::Key_Escape && FullScreenPicture1->isChecked()) {
        vclGuard([this] { FullScreenPicture1Click(); });
        return true;
    }
    if (key->key() == Qt::Key_Delete) {
        vclGuard([this] { Button4Click(); });
        return true;
    }
    const int count = imageList->count();
    const int row = selectedRow(imageList);
    int next = -2;
    switch (key->key()) {
    case Qt::Key_Right:
    case Qt::Key_Space:
        next = std::min(row + 1, count - 1);
        break;
    case Qt::Key_Left:
        next = std::max(row - 1, 0);
        break;
    case Qt::Key_Backspace:
        // In the list Backspace deletes, as it always did there; in the picture it goes back.
        if (inPicture)
            next = std::max(row - 1, 0);
        break;
    case Qt::Key_Home:
        if (inPicture)
            next = 0;
        break;
    case Qt::Key_End:
        if (inPicture)
            next = count - 1;
        break;
    default:
        break;
    }
    if (next == -2)
        return false;
    if (count > 0 && next != row) {
        imageList->setCurrentRow(next, QItemSelectionModel::ClearAndSelect);
        vclGuard([this] { imageListClick(); });
    }
    return true;
}

void TfrmWebsite::FullScreenPicture1Click() {
    const bool enter = !pictureAlone_;
    pictureAlone_ = enter;
    FullScreenPicture1->setChecked(enter);
    if (enter) {
        // What was shown before, to put back as it was (the tabs may be hidden by Full Screen).
        shownBeforePicture_.clear();
        for (QWidget* w : std::initializer_list<QWidget*>{MainMenu1, PageControl1, Panel2,
                                                          imageList, StatusBar1})
            if (!w->isHidden()) {
                shownBeforePicture_.push_back(w);
                w->hide();
            }
        maximizedBeforePicture_ = isMaximized();
        showFullScreen();
        ScrollBox1->setFocus();
    } else {
        for (QWidget* w : shownBeforePicture_)
            w->show();
        shownBeforePicture_.clear();
        if (maximizedBeforePicture_)
            showMaximized();
        else
            showNormal();
    }
}

void TfrmWebsite::imageListClick() {
    const int i = selectedRow(imageList);
    // The list shows the model's entries; a row it does not hold is nothing to show.
    if (i < 0 || i >= gallery_->count())
        return;
    const std::string name = gallery_->name(i);
    const PlainFile file = openPlainFile(folderOf(incomingDir) + "/" + name);
    if (file.fd < 0) {
        awaitedPicture_ = 0; // nothing that was on its way is wanted now
        showDisplayFailure("Unable to Open Input File");
        return;
    }
    awaitedName_ = name;
    awaitedBytes_ = file.bytes;
    if (PictureDecoder::Decoded ready = decoder_->takeAhead(file.key); ready.bitmap) {
        ::close(file.fd);
        awaitedPicture_ = 0;
        showPicture(ready);
    } else {
        // The picture on view stays until this one is ready.
        awaitedPicture_ = decoder_->show(file.fd, file.key);
    }
    if (i + 1 < gallery_->count()) {
        const PlainFile next = openPlainFile(folderOf(incomingDir) + "/" + gallery_->name(i + 1));
        if (next.fd >= 0)
            decoder_->ahead(next.fd, next.key);
    }
}

void TfrmWebsite::showPicture(const PictureDecoder::Decoded& picture) {
    shownName_ = awaitedName_;
    shownBytes_ = awaitedBytes_;
    animation_->stop();
    Image1->setBitmap(picture.bitmap);
    showSeenBefore(folderOf(incomingDir) + "/" + shownName_);
    if (picture.frames)
        animation_->start(picture.frames,
                          ScrollBox1->viewport()->palette().color(ScrollBox1->viewport()->backgroundRole()));
    updatePictureFacts();
}

void TfrmWebsite::updatePictureFacts() {
    if (!Image1->bitmap() || !Image1->pictureSize().isValid()) {
        PictureFacts1->clear();
        return;
    }
    const QSize size = Image1->pictureSize();
    QStringList facts{QFile::decodeName(QByteArray::fromStdString(shownName_)),
                      QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()),
                      sizeText(shownBytes_)};
    const int row = selectedRow(imageList);
    if (row >= 0 && row < gallery_->count() && gallery_->name(row) == shownName_)
        facts << QStringLiteral("%1 of %2").arg(row + 1).arg(gallery_->count());
    const double percent = Image1->scale() * 100.0;
    if (std::abs(percent - 100.0) > 0.05)
        facts << QStringLiteral("zoom %1%").arg(percent, 0, 'f', percent < 10 ? 1 : 0);
    PictureFacts1->setText(facts.join(QStringLiteral(", ")));
}

void TfrmWebsite::placePicture() {
    QWidget* canvas = ScrollBox1->widget();
    const QSize room = ScrollBox1->viewport()->size();
    const int margin = PictureView::margin;
    QPoint at(margin, margin);
    // A fitted picture is centred in the room; one at its own scale starts at the top left, so
    // that the scroll bars reach all of it.
    if (Image1->fitToWindow())
        at = QPoint(std::max(margin, (room.width() - Image1->width()) / 2),
                    std::max(margin, (room.height() - Image1->height()) / 2));
    Image1->move(at);
    const QSize used(at.x() + Image1->width(), at.y() + Image1->height());
    canvas->resize(Image1->fitToWindow() ? used.expandedTo(room) : used);
    updatePictureFacts();
}

void TfrmWebsite::pictureDecoded(std::uint64_t ticket, const PictureDecoder::Decoded& picture,
                                 const std::string& error) {
    if (ticket != awaitedPicture_) {
        if (picture.bitmap)
            DeleteObject(picture.bitmap); // a picture the user has moved on from
        return;
    }
    awaitedPicture_ = 0;
    if (!picture.bitmap) {
        showDisplayFailure(error);
        return;
    }
    showPicture(picture);
}

void TfrmWebsite::showDisplayFailure(const std::string& reason) {
    const std::string message = "Tried to display but can't:  " + reason;
    ShowMessage(message);
    addToLog(message);
}

void TfrmWebsite::listPicture(const std::string& name) {
    // A hidden name is a download still under way, or no picture of the user's.
    if (FileListBox::isHidden(name))
        return;
    gallery_->append(name);
    if (gallery_->count() == 1) {
        imageList->setCurrentRow(0);
        imageListClick();
    }
}

void TfrmWebsite::imageListKeyPress(char& key) {
    switch (galleryKeyAction(key)) {
    case GalleryKeyAction::Delete:
        deleteSelected();
        break;
    case GalleryKeyAction::Move:
        moveSelected();
        break;
    case GalleryKeyAction::None:
        break;
    }
}

void TfrmWebsite::selectAfterRemoval(int removed) {
    if (imageList->count() == 0) {
        awaitedPicture_ = 0; // nothing on its way is to be shown in an empty gallery
        animation_->stop();
        Image1->setBitmap(nullptr);
        updatePictureFacts();
        return;
    }
    const int next = removed < imageList->count() ? removed : imageList->count() - 1;
    imageList->setCurrentRow(next, QItemSelectionModel::ClearAndSelect);
    imageListClick();
}

bool TfrmWebsite::deleteSelected() {
    const int i = selectedRow(imageList);
    if (i < 0)
        return false;
    const std::string incoming = folderOf(incomingDir);
    review::GalleryModel::DeleteOutcome outcome = gallery_->remove(i, incoming, deleteForGood_);
    if (outcome.noTrash) {
        // Nothing is deleted for good unasked. Delete All asks once for all its pictures.
        const bool all = galleryBatch_;
        const std::string question =
            all ? "There is no trash for these pictures. Delete them for good?"
                : "There is no trash for this picture. Delete it for good?";
        if (MessageDlg(question, mtConfirmation, {mbYes, mbNo}) != mrYes) {
            galleryStopBatch_ = true;
            return false;
        }
        deleteForGood_ = all;
        outcome = gallery_->remove(i, incoming, true);
    }
    if (outcome.failed)
        MessageDlg("Delete failed.", mtError, {mbOK});
    if (!outcome.removed)
        return false;
    selectAfterRemoval(i);
    return true;
}

bool TfrmWebsite::moveSelected() {
    const int i = selectedRow(imageList);
    if (i < 0)
        return false;
    switch (gallery_->move(i, folderOf(incomingDir), folderOf(xferDir))) {
    case review::GalleryModel::MoveOutcome::NoFreeName:
        MessageDlg("Move failed:  file exists with suffixes 1-99!", mtError, {mbOK});
        return false;
    case review::GalleryModel::MoveOutcome::DiskError:
        MessageDlg("Move failed -- disk error.", mtError, {mbOK});
        return false;
    case review::GalleryModel::MoveOutcome::Moved:
        break;
    }
    selectAfterRemoval(i);
    return true;
}

void TfrmWebsite::Button2Click() {
    char key = 'm';
    imageListKeyPress(key);
}

void TfrmWebsite::Button4Click() {
    char key = 'd';
    imageListKeyPress(key);
}

// One batch of single steps that undoes as one; the answer to "delete for good?" holds for it.
struct TfrmWebsite::GalleryBatch {
    TfrmWebsite& form;
    GalleryBatch(TfrmWebsite& f, review::GalleryModel::StepKind kind) : form(f) {
        form.gallery_->beginBatch(kind);
        form.galleryBatch_ = true;
        form.galleryStopBatch_ = false;
    }
    ~GalleryBatch() {
        form.gallery_->endBatch();
        form.galleryBatch_ = false;
        form.deleteForGood_ = false;
    }
};

void TfrmWebsite::Button3Click() {
    const GalleryBatch batch(*this, review::GalleryModel::StepKind::MoveAll);
    // Stops at the first move that fails, after its one error box: the entry stays first in
    // the list, and trying it again would only fail again.
    while (imageList->count() > 0) {
        imageList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        if (!moveSelected())
            break;
    }
}

void TfrmWebsite::Button5Click() {
    const GalleryBatch batch(*this, review::GalleryModel::StepKind::DeleteAll);
    // Each entry once, in order: one whose file could not be deleted (after its box) stays
    // listed, and the run goes on with the next. No to "delete for good?" ends the run.
    for (int row = 0; row < imageList->count() && !galleryStopBatch_;) {
        imageList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        if (!deleteSelected())
            ++row;
    }
}

void TfrmWebsite::Undo1Click() {
    const int before = selectedRow(imageList);
    const review::GalleryModel::UndoOutcome outcome = gallery_->undo();
    StatusBar1->showMessage(QString::fromStdString(outcome.text));
    if (outcome.restored == 0)
        return;
    // The picture back is the one on view; with several, the first of the list.
    const int row = std::max(0, std::min(before < 0 ? 0 : before, imageList->count() - 1));
    imageList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    imageListClick();
}

void TfrmWebsite::btnDisplayClick() {
    ShowAllGraphicsInIncomingDirectory1Click();
}

void TfrmWebsite::ShowAllGraphicsInIncomingDirectory1Click() {
    FileListBox1->Mask = chkMoreTypes->isChecked() ? morePicturesMask : pictureMask;
    FileListBox1->SetFileName(folderOf(incomingDir));
    FileListBox1->Update(); // an unreadable directory is reported and the list stays as it was
    gallery_->replaceAll(FileListBox1->Items());
    if (imageList->count() > 0) {
        imageList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        imageListClick();
    }
}

void TfrmWebsite::FullScreen1Click() {
    // isHidden, not isVisible: the tabs' own state, whether or not the window is on screen.
    PageControl1->setVisible(PageControl1->isHidden());
    FullScreen1->setChecked(PageControl1->isHidden());
}

void TfrmWebsite::FitToWindow1Click() {
    Image1->setFitToWindow(FitToWindow1->isChecked());
}

void TfrmWebsite::ZoomIn1Click() {
    zoomKeepingCentre(&PictureView::zoomIn);
}

void TfrmWebsite::ZoomOut1Click() {
    zoomKeepingCentre(&PictureView::zoomOut);
}

void TfrmWebsite::ActualSize1Click() {
    zoomKeepingCentre(&PictureView::showActualSize);
}

void TfrmWebsite::zoomKeepingCentre(void (PictureView::*step)()) {
    QScrollBar* across = ScrollBox1->horizontalScrollBar();
    QScrollBar* down = ScrollBox1->verticalScrollBar();
    // The point of the picture in the middle of the view, as a share of the picture shown.
    const auto share = [](const QScrollBar* bar, int page, int offset, int extent) {
        return extent > 0 ? (bar->value() + page / 2.0 - offset) / extent : 0.5;
    };
    const QSize before = ScrollBox1->viewport()->size();
    const double x = share(across, before.width(), Image1->x(), Image1->width());
    const double y = share(down, before.height(), Image1->y(), Image1->height());
    (Image1->*step)();
    // The canvas and the scroll bars have followed the new size by now.
    const QSize after = ScrollBox1->viewport()->size();
    across->setValue(
        static_cast<int>(std::lround(Image1->x() + x * Image1->width() - after.width() / 2.0)));
    down->setValue(
        static_cast<int>(std::lround(Image1->y() + y * Image1->height() - after.height() / 2.0)));
}

int TfrmWebsite::animationFrame() const {
    return animation_->frame();
}
