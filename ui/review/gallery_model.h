// GalleryModel: the gallery without a window. The list of pictures waiting in the incoming
// folder (file names as the file system's bytes), moving one to the transfer folder, deleting
// one (to the trash, or for good only when the caller has asked the user), Move All and Delete
// All as one step each, and undoing steps, several back. The window (ui/gallery.cpp) shows the
// list and asks the questions; the model tells it what changed through GalleryObserver, and
// tells a record of the user's culling (an archive) what was done through GalleryArchive.
#pragma once

#include "trash.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace review {

// What changed in the list, for whoever shows it.
class GalleryObserver {
public:
    virtual ~GalleryObserver() = default;
    virtual void entriesReset() = 0;             // the whole list is new
    virtual void entryInserted(int row) = 0;     // an entry came in at `row`
    virtual void entryRemoved(int row) = 0;      // the entry at `row` went
};

// One call per file the user's actions touched, after it was done.
class GalleryArchive {
public:
    virtual ~GalleryArchive() = default;
    virtual void pictureMoved(const std::string& from, const std::string& to) = 0;
    virtual void pictureTrashed(const std::string& from, const std::string& trashedAs) = 0;
    virtual void pictureDeleted(const std::string& path) = 0;
    // An undo put a picture back at `backAt` from `from` (where it was moved or trashed to).
    virtual void pictureRestored(const std::string& from, const std::string& backAt) = 0;
};

class GalleryModel {
public:
    enum class MoveOutcome { Moved, NoFreeName, DiskError };
    struct DeleteOutcome {
        bool noTrash = false; // nothing done: no trash for it, and not allowed for good
        bool failed = false;  // the file could not be deleted ("Delete failed.")
        bool removed = false; // the entry went (nothing left at its name)
    };
    // What an undo did, for the status line.
    struct UndoOutcome {
        std::string text;
        int restored = 0;
        int failed = 0;
    };
    // The kinds of step, by the command's name.
    enum class StepKind { Move, Delete, MoveAll, DeleteAll };

    // At most this many steps are kept to undo; older ones are dropped.
    static constexpr std::size_t undoDepth = 100;

    void setObserver(GalleryObserver* observer) { observer_ = observer; }
    void setArchive(GalleryArchive* archive) { archive_ = archive; }

    int count() const { return static_cast<int>(entries_.size()); }
    const std::string& name(int row) const { return entries_[static_cast<std::size_t>(row)]; }
    const std::vector<std::string>& entries() const { return entries_; }

    void append(const std::string& name);
    // The reload: the list becomes `names`. Steps already done can still be undone.
    void replaceAll(std::vector<std::string> names);
    void clear() { replaceAll({}); }
    // The entry at `row` leaves the list; the file is not touched.
    void forget(int row);

    // Moves entry `row` from `incoming` to `transfer` under the first free name; on success the
    // entry goes.
    MoveOutcome move(int row, const std::string& incoming, const std::string& transfer);
    // Deletes entry `row`'s file in `incoming`: to the trash, else, only when `forGood`, for
    // good. The entry goes once nothing is left at its name.
    DeleteOutcome remove(int row, const std::string& incoming, bool forGood);

    // Move All and Delete All: the single steps between begin and end undo as one.
    void beginBatch(StepKind kind);
    void endBatch();

    bool canUndo() const { return !steps_.empty(); }
    // Puts the files of the last step back, and their entries at their places.
    UndoOutcome undo();

private:
    struct Item {
        int row;
        std::string name;
        std::string incomingPath; // where it was
        std::string movedTo;      // a move's target; empty for a trashed one
        Trashed trashed;
    };
    struct Step {
        StepKind kind;
        std::vector<Item> items;
    };
    void record(StepKind single, Item item);
    void removeEntry(int row);

    std::vector<std::string> entries_;
    std::deque<Step> steps_;
    bool inBatch_ = false;
    GalleryObserver* observer_ = nullptr;
    GalleryArchive* archive_ = nullptr;
};

} // namespace review
