// TChooseDir: the directory chooser behind the two Browse buttons. Modeless; bound for its
// whole life to the box it fills. Choosing a folder also makes it the process's current
// directory, so relative files written afterwards (the redirect page) land there.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTreeView;

class TChooseDir : public QDialog {
    Q_OBJECT

public:
    // Opens the tree at the folder `targetBox` names (see SetDirectory).
    TChooseDir(QWidget* owner, QLineEdit& targetBox);

    QTreeView* dirList = nullptr; // folders only
    QPushButton* OK = nullptr;

    // The tree's current directory: an absolute path, case kept, no trailing '/' but for "/".
    QString Directory() const { return directory_; }
    // An empty path is ignored (the tree stays at the process's current directory). Otherwise
    // the path is made absolute and tidied; an existing folder becomes the tree's directory and
    // the process's current directory; a missing one leaves both at the current directory.
    void SetDirectory(const QString& path);

    // Writes the tree's directory into the target box and hides the chooser.
    void OKClick();

    QLineEdit& targetBox() const { return target_; }

private:
    void folderSelected(const QModelIndex& index);
    void showInTree();

    QLineEdit& target_;
    QFileSystemModel* model_ = nullptr;
    QString directory_;
    bool followLoading_ = true;
};
