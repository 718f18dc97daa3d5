// The gallery: the list of pictures waiting in the incoming directory, the picture on view,
// and moving the keepers to the transfer directory or deleting the rest.
#include "website.h"

#include "file_list_box.h"
#include "picture_view.h"
#include "rastrel.h"
#include "vcl.h"

#include <QAction>
#include <QByteArray>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {
namespace fs = std::filesystem;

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

// The entry's file name; an entry that came with its text alone names the file its text spells.
std::string fileNameOf(const QListWidgetItem* item) {
    const QVariant bytes = item->data(fileNameRole);
    return bytes.isValid() ? bytes.toByteArray().toStdString()
                           : QFile::encodeName(item->text()).toStdString();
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

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A rename on one file system, never over a file that appeared since the name was chosen (a
// plain rename would replace it); a file system without the no-replace rename gets a hard link
// and an unlink instead. Answers 0, or the errno of the failure.
int renameNoReplace(const std::string& source, const std::string& target) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        if (::link(source.c_str(), target.c_str()) == 0) {
            if (::unlink(source.c_str()) == 0)
                return 0;
            error = errno;
            ::unlink(target.c_str());
            return error;
        }
        error = errno;
    }
    return error;
}

// The file move: a rename, or, across file systems, a copy followed by removing the source.
// Answers false on a real failure, leaving the source where it was and no copy behind.
bool moveFile(const std::string& source, const std::string& target) {
    const int error = renameNoReplace(source, target);
    if (error == 0)
        return true;
    std::error_code ec;
    if (error != EXDEV)
        return false;
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec || !fs::is_regular_file(status))
        return false;
    // overwrite_existing is left out: a target that appeared meanwhile is not replaced.
    if (!fs::copy_file(source, target, fs::copy_options::none, ec) || ec) {
        std::error_code ignored;
        if (ec != std::errc::file_exists)
            fs::remove(target, ignored);
        return false;
    }
    if (!fs::remove(source, ec) || ec) {
        // Half a move would leave the picture twice; undo the copy and report the failure.
        std::error_code ignored;
        fs::remove(target, ignored);
        return false;
    }
    return true;
}

// The home trash, $XDG_DATA_HOME/Trash; empty where the data home is no absolute path.
std::string homeTrash() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!QDir::isAbsolutePath(data))
        return {};
    return QFile::encodeName(QDir(data).filePath(QStringLiteral("Trash"))).toStdString();
}

// Whether the home trash, $XDG_DATA_HOME/Trash, is there or can be made (in an existing
// folder, for the user alone, as QFile::moveToTrash makes it). It is where moveToTrash turns
// when the file's own file system has no trash; without it Qt 6.4 does not fail but moves the
// file into files/ and info/ under the current directory.
bool homeTrashUsable() {
    const std::string trash = homeTrash();
    if (trash.empty())
        return false;
    struct stat st {};
    if (::stat(trash.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    return ::mkdir(trash.c_str(), 0700) == 0;
}

std::optional<dev_t> deviceOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

// A trash folder: made for the user alone, or there already as a real folder.
bool trashFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st {};
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The topmost folder above `folder` (a real, absolute path) on the same file system.
std::string topFolderOf(std::string folder, dev_t device) {
    while (folder != "/") {
        const std::size_t slash = folder.rfind('/');
        std::string up = slash == 0 ? std::string("/") : folder.substr(0, slash);
        if (deviceOf(up) != device)
            break;
        folder = std::move(up);
    }
    return folder;
}

// Moves a file to the trash byte for byte, for the names QFile::moveToTrash cannot carry, to
// the trash it would choose: the home trash for a file on its file system, else the file
// system's own ($topdir/.Trash/$uid, else $topdir/.Trash-$uid), laid out as the freedesktop.org
// trash has it: the file in files/, and in info/ its original path, percent-encoded bytes.
// Answers false, the file left where it was, when there is no such trash or the move fails.
bool moveToTrashByBytes(const std::string& path) {
    std::error_code ec;
    const fs::path given(path);
    const fs::path folder = fs::canonical(given.has_parent_path() ? given.parent_path() : ".", ec);
    const std::optional<dev_t> device = deviceOf(path);
    if (ec || !device)
        return false;
    const std::string name = given.filename().native();
    const std::string source = folder.native() == "/" ? "/" + name : folder.native() + "/" + name;
    std::string trash = homeTrash();
    std::string original = source; // as the info file gives it: absolute, or from the top
    if (deviceOf(trash) != device) {
        const std::string top = topFolderOf(folder.native(), *device);
        const std::string uid = std::to_string(::getuid());
        const std::string shared = (top == "/" ? "" : top) + "/.Trash";
        struct stat st {};
        // A shared .Trash only when it is a real folder with the sticky bit, as the trash's
        // rules want; else the user's own beside it.
        if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
            trashFolder(shared + "/" + uid))
            trash = shared + "/" + uid;
        else if (trashFolder(shared + "-" + uid))
            trash = shared + "-" + uid;
        else
            return false;
        if (top != "/")
            original = source.substr(top.size() + 1);
    }
    if (!trashFolder(trash + "/files") || !trashFolder(trash + "/info"))
        return false;
    const QByteArray info =
        "[Trash Info]\nPath=" + QByteArray::fromStdString(original).toPercentEncoding("/") +
        "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
    // The info file is made first, and made new: two pictures of one name, trashed at once,
    // still get two names. Then name, name-0001, name-0002 ... as QFile::moveToTrash names them.
    for (int counter = 0; counter < 10000; ++counter) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "-%04d", counter);
        const std::string trashed = counter == 0 ? name : name + suffix;
        const std::string infoPath = trash + "/info/" + trashed + ".trashinfo";
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written =
            ::write(fd, info.constData(), static_cast<std::size_t>(info.size())) == info.size();
        const bool closed = ::close(fd) == 0;
        const int error =
            written && closed ? renameNoReplace(source, trash + "/files/" + trashed) : EIO;
        if (error == 0)
            return true;
        ::unlink(infoPath.c_str());
        if (error != EEXIST) // a trashed file without its info file holds this name
            return false;
    }
    return false;
}

// The file delete: a file only, never a folder that happens to carry a picture's name. The
// file goes to the desktop's trash; where it cannot go there (a file system without a trash),
// it is deleted for good.
bool deleteFile(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status))
        return false;
    if (homeTrashUsable()) {
        // QFile::moveToTrash takes the path as a QString: only a name that survives the trip.
        const QString asText = QFile::decodeName(QByteArray::fromStdString(path));
        if (QFile::encodeName(asText).toStdString() == path ? QFile::moveToTrash(asText)
                                                            : moveToTrashByBytes(path))
            return true;
    }
    return fs::remove(path, ec) && !ec;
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

void TfrmWebsite::imageListClick() {
    const int i = selectedRow(imageList);
    if (i < 0)
        return;
    const std::string path = folderOf(incomingDir) + "/" + fileNameOf(imageList->item(i));
    HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    if (!bitmap) {
        const std::string message =
            std::string("Tried to display but can't:  ") + _RastrelGetLastError();
        ShowMessage(message);
        addToLog(message);
        return;
    }
    Image1->setBitmap(bitmap);
    showSeenBefore(path);
}

void TfrmWebsite::listPicture(const std::string& name) {
    // A hidden name is a download still under way, or no picture of the user's.
    if (FileListBox::isHidden(name))
        return;
    imageList->addItem(galleryEntry(name));
    if (imageList->count() == 1) {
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
        Image1->setBitmap(nullptr);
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
    const std::string path = folderOf(incomingDir) + "/" + fileNameOf(imageList->item(i));
    if (!deleteFile(path))
        MessageDlg("Delete failed.", mtError, {mbOK});
    // The entry goes once nothing is left at its name, whether or not this delete was what
    // took the file: a picture that is gone is not waiting. One still there stays listed.
    if (exists(path))
        return false;
    archiveGalleryAction(homeTrashUsable() ? PictureState::Trashed : PictureState::Deleted, path,
                         path);
    delete imageList->takeItem(i);
    selectAfterRemoval(i);
    return true;
}

bool TfrmWebsite::moveSelected() {
    const int i = selectedRow(imageList);
    if (i < 0)
        return false;
    const std::string name = fileNameOf(imageList->item(i));
    std::string target = folderOf(xferDir) + "/" + name;
    const std::string source = folderOf(incomingDir) + "/" + name;
    if (exists(target)) {
        // Suffix before the last four characters: sunset.jpg -> sunset-1.jpg ... sunset-99.jpg.
        const std::size_t cut = target.size() >= 4 ? target.size() - 4 : 0;
        const std::string stem = target.substr(0, cut);
        const std::string tail = target.substr(cut);
        std::string free;
        for (int n = 1; n <= 99 && free.empty(); ++n) {
            std::string candidate = stem + "-" + std::to_string(n) + tail;
            if (!exists(candidate))
                free = std::move(candidate);
        }
        if (free.empty()) {
            MessageDlg("Move failed:  file exists with suffixes 1-99!", mtError, {mbOK});
            return false;
        }
        target = std::move(free);
    }
    if (!moveFile(source, target)) {
        MessageDlg("Move failed -- disk error.", mtError, {mbOK});
        return false;
    }
    archiveGalleryAction(PictureState::Transferred, source, target);
    delete imageList->takeItem(i);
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

void TfrmWebsite::Button3Click() {
    // Stops at the first move that fails, after its one error box: the entry stays first in
    // the list, and trying it again would only fail again.
    while (imageList->count() > 0) {
        imageList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        if (!moveSelected())
            break;
    }
}

void TfrmWebsite::Button5Click() {
    // Each entry once, in order: one whose file could not be deleted (after its box) stays
    // listed, and the run goes on with the next.
    for (int row = 0; row < imageList->count();) {
        imageList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        if (!deleteSelected())
            ++row;
    }
}

void TfrmWebsite::btnDisplayClick() {
    ShowAllGraphicsInIncomingDirectory1Click();
}

void TfrmWebsite::ShowAllGraphicsInIncomingDirectory1Click() {
    FileListBox1->Mask = chkMoreTypes->isChecked() ? morePicturesMask : pictureMask;
    FileListBox1->SetFileName(folderOf(incomingDir));
    FileListBox1->Update(); // an unreadable directory is reported and the list stays as it was
    imageList->clear();
    for (const std::string& name : FileListBox1->Items())
        imageList->addItem(galleryEntry(name));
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
