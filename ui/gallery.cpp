// The gallery: the list of pictures waiting in the incoming directory, the picture on view,
// and moving the keepers to the transfer directory or deleting the rest.
#include "website.h"

#include "file_list_box.h"
#include "picture_view.h"
#include "rastrel.h"
#include "vcl.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <string>
#include <system_error>

namespace {
namespace fs = std::filesystem;

std::string text(const QLineEdit* box) {
    return box->text().toStdString();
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

// The file move: a rename, or, across file systems, a copy followed by removing the source.
// Answers false on a real failure, leaving the source where it was and no copy behind.
bool moveFile(const std::string& source, const std::string& target) {
    // Never over a file that appeared since the name was chosen (a plain rename would replace
    // it); a file system without the no-replace rename gets a hard link and an unlink instead.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        if (::link(source.c_str(), target.c_str()) == 0) {
            if (::unlink(source.c_str()) == 0)
                return true;
            ::unlink(target.c_str());
            return false;
        }
        error = errno;
    }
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

// Whether the home trash, $XDG_DATA_HOME/Trash, is there or can be made (in an existing
// folder, for the user alone, as QFile::moveToTrash makes it). It is where moveToTrash turns
// when the file's own file system has no trash; without it Qt 6.4 does not fail but moves the
// file into files/ and info/ under the current directory.
bool homeTrashUsable() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!QDir::isAbsolutePath(data))
        return false;
    const QString trash = QDir(data).filePath(QStringLiteral("Trash"));
    if (QFileInfo(trash).isDir())
        return true;
    return ::mkdir(QFile::encodeName(trash).constData(), 0700) == 0;
}

// The file delete: a file only, never a folder that happens to carry a picture's name. The
// file goes to the desktop's trash; where it cannot go there (a file system without a trash),
// it is deleted for good.
bool deleteFile(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status))
        return false;
    if (homeTrashUsable() && QFile::moveToTrash(QFile::decodeName(path.c_str())))
        return true;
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
    const std::string path = text(incomingDir) + "/" + imageList->item(i)->text().toStdString();
    HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    if (!bitmap) {
        const std::string message =
            std::string("Tried to display but can't:  ") + _RastrelGetLastError();
        ShowMessage(message);
        addToLog(message);
        return;
    }
    Image1->setBitmap(bitmap);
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

void TfrmWebsite::deleteSelected() {
    const int i = selectedRow(imageList);
    if (i < 0)
        return;
    const std::string path = text(incomingDir) + "/" + imageList->item(i)->text().toStdString();
    if (!deleteFile(path))
        MessageDlg("Delete failed.", mtError, {mbOK});
    // The entry goes whether or not the file did: a picture that is gone is not waiting.
    delete imageList->takeItem(i);
    selectAfterRemoval(i);
}

bool TfrmWebsite::moveSelected() {
    const int i = selectedRow(imageList);
    if (i < 0)
        return false;
    const std::string name = imageList->item(i)->text().toStdString();
    std::string target = text(xferDir) + "/" + name;
    const std::string source = text(incomingDir) + "/" + name;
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
    while (imageList->count() > 0) {
        imageList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        deleteSelected();
    }
}

void TfrmWebsite::btnDisplayClick() {
    ShowAllGraphicsInIncomingDirectory1Click();
}

void TfrmWebsite::ShowAllGraphicsInIncomingDirectory1Click() {
    FileListBox1->SetFileName(text(incomingDir));
    FileListBox1->Update(); // an unreadable directory is reported and the list stays as it was
    imageList->clear();
    for (const std::string& name : FileListBox1->Items())
        imageList->addItem(QString::fromStdString(name));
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
