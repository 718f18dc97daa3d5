/*
 * Shows a folder tree and copies the chosen folder into the bound line edit when OK is pressed.
 * directory_ holds the choice, and the process's current directory is changed along with it. A
 * path set from code goes through SetDirectory to showInTree, which moves the tree's current
 * index; a pick in the tree comes back through folderSelected. Both meet in the currentChanged
 * signal, so directory_ has to be set before the index is moved.
 */
#include "choose_dir.h"

#include "guard.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

TChooseDir::TChooseDir(QWidget* owner, QLineEdit& targetBox) : QDialog(owner), target_(targetBox) {
    setObjectName(QStringLiteral("ChooseDir"));
    setWindowTitle(QStringLiteral("ChooseDir"));
    setModal(false);
    move(192, 108);
    resize(401, 410);

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(QStringLiteral("/"));

    dirList = new QTreeView(this);
    dirList->setObjectName(QStringLiteral("dirList"));
    dirList->setGeometry(32, 8, 313, 321);
    dirList->setModel(model_);
    dirList->setHeaderHidden(true);
    // Column 0 holds the folder name; the remaining columns are file details.
    for (int column = 1; column < model_->columnCount(); ++column)
        dirList->hideColumn(column);
    dirList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selection model is created by setModel, so this connection has to follow it.
    connect(dirList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                vclGuard([&] { folderSelected(current); });
            });

    OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setGeometry(144, 344, 113, 33);
    connect(OK, &QPushButton::clicked, this, vclSlot([this] { OKClick(); }));

    // The model reads and sorts folders in the background: as they come in, bring the
    // directory back into view, until the user picks a folder.
    auto follow = [this] {
        // The scroll is deferred to the event loop so the view can take in the change first. The
        // flag is tested again inside because the user may pick a folder in between.
        if (followLoading_)
            QTimer::singleShot(0, this, [this] {
                if (followLoading_)
                    dirList->scrollTo(dirList->currentIndex());
            });
    };
    connect(model_, &QFileSystemModel::rowsInserted, this, follow);
    connect(model_, &QFileSystemModel::layoutChanged, this, follow);

    // SetDirectory returns at once for an empty box, so directory_ needs a value beforehand, and
    // the showInTree call below is then the one that shows it.
    directory_ = QDir::currentPath();
    vclGuard([this] { SetDirectory(target_.text()); });
    showInTree();
}

void TChooseDir::SetDirectory(const QString& path) {
    if (path.isEmpty())
        return;
    // cleanPath drops a trailing '/' (but keeps "/") and resolves "." and "..".
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (QFileInfo(absolute).isDir()) {
        QDir::setCurrent(absolute);
        directory_ = absolute;
    } else {
        // Brought into view as the tree loads, as any directory is (see the constructor).
        directory_ = QDir::currentPath();
    }
    showInTree();
}

void TChooseDir::showInTree() {
    // Hidden folders stay out of the tree unless the one to show lies inside one.
    QDir::Filters filter = QDir::AllDirs | QDir::NoDotAndDotDot;
    // Matches a dot folder anywhere in the path: "/home/u/.config/x" turns hidden folders on,
    // "/home/u/docs" leaves them off.
    if (directory_.contains(QStringLiteral("/.")))
        filter |= QDir::Hidden;
    if (model_->filter() != filter)
        model_->setFilter(filter);
    const QModelIndex index = model_->index(directory_);
    if (!index.isValid())
        return;
    // Opens each ancestor up to the top so the folder's row can be seen; the folder itself is not
    // expanded.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        dirList->expand(up);
    dirList->setCurrentIndex(index);
    dirList->scrollTo(index);
}

void TChooseDir::folderSelected(const QModelIndex& index) {
    if (!index.isValid())
        return;
    const QString path = QDir::cleanPath(model_->filePath(index));
    // Moving the index from showInTree also lands here, with path equal to directory_. Returning
    // early keeps that from counting as the user's pick, which would end the scrolling while
    // folders still load.
    if (path.isEmpty() || path == directory_)
        return;
    directory_ = path;
    QDir::setCurrent(path);
    followLoading_ = false;
}

void TChooseDir::OKClick() {
    // directory_ is written even if nothing was clicked, so OK alone confirms the folder the tree
    // opened on.
    target_.setText(directory_);
    close();
}
