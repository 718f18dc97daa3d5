// RunJournal: what a run needs to go on after it was cut short (Stop, a closed window, kill -9,
// a power loss), kept in the archive while it runs: its start address and options, the open
// pages' frames (each with how many of its items the walk has acted on), the visited list
// with levels and the picture addresses it fetched. Changes wait in memory and are written
// together, one short transaction at a time (flush), so a run costs a transaction per request
// at most, never one per item. A run that ends normally leaves nothing behind.
//
// Several programs may run at once on one archive: each writes only its own run's rows, and
// holds its run (a lock on the byte at its id of ARCHIVE.runs) so that no other program
// resumes or deletes it while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class PictureArchive;

struct JournalFrame {
    std::string address; // the page fetched for it (after its redirects)
    std::string visit;   // its address in the visited list; empty for none
    int level = 0;
    std::int64_t acted = 0; // items the walk has acted on
    bool linksOnly = false;
    bool stylesheet = false;
    bool cut = false;

    friend bool operator==(const JournalFrame&, const JournalFrame&) = default;
};

struct JournalVisit {
    std::string address;
    int level = 0;
    bool cut = false;
    std::string redirectsTo;
    bool linksKept = false;
    std::string links; // the kept links, as linksText gives them

    friend bool operator==(const JournalVisit&, const JournalVisit&) = default;
};

struct JournalRun {
    std::int64_t id = 0;
    std::string start;   // the run's start address
    std::string options; // the host's options, as it wrote them
    std::string cookie;  // the cookie relayed last
    std::vector<JournalFrame> frames; // bottom first
    std::vector<JournalVisit> visits;
    std::vector<std::string> pictures; // picture addresses fetched, in no order
};

class RunJournal {
public:
    explicit RunJournal(PictureArchive& archive);
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // The newest run that did not end normally and that no program is walking now, if any
    // (and the archive is usable).
    static std::optional<JournalRun> lastUnfinished(PictureArchive& archive);
    // Whether there is one, without reading it.
    static bool anyUnfinished(PictureArchive& archive);

    // A new run: written at once. The rows of older runs cut short go, but for the newest
    // (it may be another program's, running now).
    bool begin(const std::string& start, const std::string& options);
    // Goes on writing into `run` (resumed): its frames are written anew (setFrames). False
    // when another program is walking it now.
    bool resume(std::int64_t run);
    bool active() const { return run_ > 0; }

    // The open frames, bottom first, as they are now; the frames above them are gone.
    void setFrames(const std::vector<JournalFrame>& frames);
    // The frame at `position` (0 the bottom) is now `frame`; the frame there closed.
    void frame(std::size_t position, const JournalFrame& frame);
    void closeFrame(std::size_t position);
    void visit(const JournalVisit& visit);
    void picture(const std::string& address);
    void cookie(const std::string& cookie);

    // Whether what waits is due: `requested` (a request was made since the last flush),
    // or some hundred milliseconds have passed since the first change waiting.
    bool due(bool requested) const;
    // Writes what waits in one transaction; false when the archive went out of use.
    bool flush();
    // The run ended normally: its rows go. Nothing is written after.
    bool finish();
    // Nothing more is written for this run (it stays as the last flush left it).
    void freeze() { frozen_ = true; }

private:
    PictureArchive& archive_;
    int locks_ = -1; // the file beside the archive whose byte at the run's id the run holds
    std::int64_t run_ = 0;
    bool frozen_ = false;
    // Waiting: per position the frame, or none for a closed one; visits by address.
    std::map<std::size_t, std::optional<JournalFrame>> frames_;
    std::map<std::string, JournalVisit> visits_;
    std::vector<std::string> pictures_;
    std::optional<std::string> cookie_;
    std::chrono::steady_clock::time_point waitingSince_;
    bool waiting_ = false;
    bool replaceFrames_ = false;
    void note();
};
