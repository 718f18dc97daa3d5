// What the gallery tells the archive: a picture moved to Transfer, trashed or deleted is
// recorded as such (so a trashed picture is never kept again under another name), and the
// status line says when the picture shown was seen before under another name.
#include "website.h"

#include "gallery_model.h"

#include "content_hash.h"
#include "folder_intake.h"
#include "picture_archive.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>

namespace {
void splitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

// The gallery model's calls, one per file the user's actions touched, as archive states.
class WindowGalleryArchive : public review::GalleryArchive {
public:
    explicit WindowGalleryArchive(TfrmWebsite& window) : window_(window) {}
    void pictureMoved(const std::string& from, const std::string& to) override {
        window_.archiveGalleryAction(PictureState::Transferred, from, to);
    }
    void pictureTrashed(const std::string& from, const std::string& trashedAs) override {
        window_.archiveGalleryAction(PictureState::Trashed, from, trashedAs);
    }
    void pictureDeleted(const std::string& path) override {
        window_.archiveGalleryAction(PictureState::Deleted, path, path);
    }
    void pictureRestored(const std::string& from, const std::string& backAt) override {
        window_.archiveGalleryAction(PictureState::Undone, from, backAt);
    }

private:
    TfrmWebsite& window_;
};

std::unique_ptr<review::GalleryArchive> TfrmWebsite::makeGalleryArchive() {
    return std::make_unique<WindowGalleryArchive>(*this);
}

void TfrmWebsite::archiveGalleryAction(PictureState state, const std::string& from,
                                       const std::string& to) {
    PictureArchive* known = archive();
    if (!known->usable())
        return;
    std::string folder, name, toFolder, toName;
    splitPath(from, folder, name);
    splitPath(to, toFolder, toName);
    // A picture the archive never saw (collected before it existed) is not added here.
    known->setState(folder, name, state, toFolder, toName);
    if (const auto problem = known->takeProblem())
        addToLog(*problem);
}

void TfrmWebsite::showSeenBefore(const std::string& path) {
    PictureArchive* known = archive();
    if (!known->usable())
        return;
    const std::optional<ContentHash> hash = hashOfFile(path);
    if (!hash)
        return;
    std::string folder, name;
    splitPath(path, folder, name);
    const std::optional<ArchivedPicture> earlier = known->findHash(*hash);
    if (earlier && !(earlier->folder == folder && earlier->name == name))
        showStatus("seen before as " + earlier->name + " (" + stateText(earlier->state) +
                   (earlier->address.empty() ? "" : ", from " + earlier->address) + ")");
    if (const auto problem = known->takeProblem())
        addToLog(*problem);
}

void TfrmWebsite::AddFolderToArchive1Click() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Add Folder to Archive"), incomingDir->text());
    if (!folder.isEmpty())
        addFolderToArchive(QFile::encodeName(folder).toStdString());
}

void TfrmWebsite::addFolderToArchive(const std::string& folder) {
    PictureArchive* known = archive();
    QProgressDialog progress(QStringLiteral("Adding pictures to the archive..."),
                             QStringLiteral("&Stop"), 0, 1, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    const FolderIntake done =
        ::addFolderToArchive(*known, folder, PictureState::Incoming, [&](int at, int total) {
            progress.setMaximum(std::max(1, total));
            progress.setValue(at);
            QCoreApplication::processEvents(); // Stop, and the window, stay live
            return !progress.wasCanceled();
        });
    progress.reset();
    if (const auto problem = known->takeProblem())
        addToLog(*problem);
    addToLog(intakeSummary(done, folder));
}
