/*
 * Keeps the list of waiting pictures in step with their files on disk and remembers moves and
 * trashings so that they can be undone. move and remove change the disk first, then drop the
 * entry, tell the observer and archive, and hand an Item to record. That opens a step of its own,
 * or joins the batch opened by beginBatch. undo takes the newest step off steps_ and works through
 * its items backwards.
 */
#include "gallery_model.h"

#include "file_move.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace review {
namespace {

// The file delete for good: a file only, never a folder that carries a picture's name.
bool deleteForGood(const std::string& path) {
    struct stat st {};
    // lstat examines a link itself, so a link to a folder counts as a file here and unlink removes
    // just the link.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

const char* commandName(GalleryModel::StepKind kind) {
    switch (kind) {
    case GalleryModel::StepKind::Move:
        return "Move Image";
    case GalleryModel::StepKind::Delete:
        return "Delete Image";
    case GalleryModel::StepKind::MoveAll:
        return "Move All Images";
    case GalleryModel::StepKind::DeleteAll:
        return "Delete All Images";
    }
    return "";
}
} // namespace

void GalleryModel::append(const std::string& name) {
    entries_.push_back(name);
    if (observer_)
        observer_->entryInserted(count() - 1);
}

void GalleryModel::replaceAll(std::vector<std::string> names) {
    entries_ = std::move(names);
    if (observer_)
        observer_->entriesReset();
}

void GalleryModel::forget(int row) {
    // removeEntry does not check its row, so an outside row is turned away here.
    if (row >= 0 && row < count())
        removeEntry(row);
}

void GalleryModel::removeEntry(int row) {
    // Erased before the observer is told, so that count() and entries() already show the new list
    // during the call.
    entries_.erase(entries_.begin() + row);
    if (observer_)
        observer_->entryRemoved(row);
}

GalleryModel::MoveOutcome GalleryModel::move(int row, const std::string& incoming,
                                             const std::string& transfer) {
    // at throws on a row outside the list, before a file is touched. The name is copied because
    // removeEntry destroys the entry while it is still needed.
    const std::string name = entries_.at(static_cast<std::size_t>(row));
    const std::string target = freeTarget(transfer + "/" + name);
    if (target.empty())
        return MoveOutcome::NoFreeName;
    const std::string source = incoming + "/" + name;
    if (!moveFile(source, target))
        return MoveOutcome::DiskError;
    removeEntry(row);
    if (archive_)
        archive_->pictureMoved(source, target);
    record(StepKind::Move, Item{row, name, source, target, {}});
    return MoveOutcome::Moved;
}

GalleryModel::DeleteOutcome GalleryModel::remove(int row, const std::string& incoming,
                                                 bool forGood) {
    const std::string name = entries_.at(static_cast<std::size_t>(row));
    const std::string path = incoming + "/" + name;
    DeleteOutcome outcome;
    struct stat st {};
    const bool present = ::lstat(path.c_str(), &st) == 0;
    if (present && !S_ISDIR(st.st_mode)) {
        if (std::optional<Trashed> trashed = moveToTrash(path)) {
            removeEntry(row);
            outcome.removed = true;
            if (archive_)
                archive_->pictureTrashed(path, trashed->file);
            record(StepKind::Delete, Item{row, name, path, {}, std::move(*trashed)});
            return outcome;
        }
        // File and entry are untouched at this point, so the caller can ask the user and call
        // again with forGood set.
        if (!forGood) {
            outcome.noTrash = true;
            return outcome;
        }
        // No step is recorded on this path, so undo cannot bring the file back.
        if (deleteForGood(path)) {
            if (archive_)
                archive_->pictureDeleted(path);
        } else {
            outcome.failed = true;
        }
    } else {
        // For a file already gone, failed and removed both end up true: the delete did nothing,
        // yet the entry goes.
        outcome.failed = true;
    }
    // The entry goes once nothing is left at its name, whether or not this delete was what
    // took the file: a picture that is gone is not waiting. One still there stays listed.
    if (!exists(path)) {
        removeEntry(row);
        outcome.removed = true;
    }
    return outcome;
}

void GalleryModel::beginBatch(StepKind kind) {
    // Until endBatch, record adds to steps_.back(), so this step has to stay the newest one.
    steps_.push_back(Step{kind, {}});
    inBatch_ = true;
}

void GalleryModel::endBatch() {
    inBatch_ = false;
    if (!steps_.empty() && steps_.back().items.empty())
        steps_.pop_back(); // nothing in it can be undone
    // beginBatch does not trim, so the deque can hold 101 steps until here.
    while (steps_.size() > undoDepth)
        steps_.pop_front();
}

void GalleryModel::record(StepKind single, Item item) {
    if (!inBatch_) {
        steps_.push_back(Step{single, {}});
        while (steps_.size() > undoDepth)
            steps_.pop_front();
    }
    steps_.back().items.push_back(std::move(item));
}

GalleryModel::UndoOutcome GalleryModel::undo() {
    UndoOutcome outcome;
    if (steps_.empty()) {
        outcome.text = "Nothing to undo";
        return outcome;
    }
    Step step = std::move(steps_.back());
    // The step is gone from the history whatever happens below; an item that fails to come back is
    // not offered again.
    steps_.pop_back();
    // Last done, first back: each entry returns to the row it left, so the list is as it was.
    for (auto it = step.items.rbegin(); it != step.items.rend(); ++it) {
        std::string backAt;
        std::string from;
        // An empty movedTo marks a trashed item.
        if (!it->movedTo.empty()) {
            from = it->movedTo;
            if (moveFile(it->movedTo, it->incomingPath))
                backAt = it->incomingPath;
        } else {
            from = it->trashed.file;
            backAt = restoreFromTrash(it->trashed);
        }
        if (backAt.empty()) {
            ++outcome.failed;
            continue;
        }
        ++outcome.restored;
        // Rows were noted as each entry left. Moving all of a, b, c from the top records row 0
        // three times; inserting c, b, a at 0 gives a, b, c again. The clamp covers a list that
        // became shorter since, for example by a reload.
        const int row = std::clamp(it->row, 0, count());
        entries_.insert(entries_.begin() + row, it->name);
        if (observer_)
            observer_->entryInserted(row);
        if (archive_)
            archive_->pictureRestored(from, backAt);
    }
    outcome.text = std::string("Undone: ") + commandName(step.kind) + " (";
    if (step.kind == StepKind::Move || step.kind == StepKind::Delete)
        outcome.text += step.items.front().name;
    else
        outcome.text += std::to_string(outcome.restored) +
                        (outcome.restored == 1 ? " picture" : " pictures");
    // Three of four back reads "(3 pictures; 1 could not come back)"; a failed single move reads
    // "(a.jpg, 1 could not come back)".
    if (outcome.failed > 0)
        outcome.text += (outcome.restored > 0 || step.items.size() > 1 ? "; " : ", ") +
                        std::to_string(outcome.failed) + " could not come back";
    outcome.text += ")";
    return outcome;
}

} // namespace review
