// RunTally: what one run did, counted as it goes, for the summary line logged when it ends.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

struct RunTally {
    int pagesWalked = 0;   // page requests made (stylesheets apart)
    int stylesheetsRead = 0;
    int notPages = 0;      // page requests whose reply was no page (counted as walked)
    int picturesSaved = 0; // pictures downloaded and listed
    int skippedFetchedBefore = 0;
    int skippedNameTaken = 0;
    int skippedTooSmall = 0;
    int skippedNoFreeName = 0;
    int skippedCollectedBefore = 0; // "Skip pictures collected in earlier runs"
    int skippedDuplicate = 0;       // "Skip duplicates by content"
    int skippedFewPixels = 0;       // "Skip pictures smaller than W × H pixels"
    int pagesFailed = 0;
    int picturesFailed = 0;
    // Embedded pictures passed over for their type alone (".png" with "Also collect .jpeg and
    // .png" off), each address once, at most a few thousand.
    std::set<std::string> otherTypePictures;
    bool stopped = false; // the user stopped the run
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    // The start page as the run last met it (the login restart asks for it again).
    enum class Start {
        NotAsked,    // no request for it answered or failed yet
        Reached,     // it answered with a page
        Unreachable, // refused, unknown host, timed out
        ErrorReply   // it answered an error: `startReply` says which
    };
    Start start = Start::NotAsked;
    int startStatus = 0;    // the error's status code
    std::string startReply; // "404 Not Found"
    // A site asked for a login and the user refused it (or it had been refused before).
    bool loginRefused = false;

    // "Run summary: 3 pages walked (1 not a page), 2 stylesheets read, 5 pictures saved,
    // 2 pictures skipped (1 fetched before, 1 too small), 1 failed (1 page), stopped by the
    // user, 0.4 s." Skip reasons, failure kinds, stylesheets and not-pages with no count, and
    // the stop of a run that was not stopped, are left out.
    std::string summary() const;
    // Why a run that saved no picture saved none, from what it met, for the status line and the
    // log: "No pictures saved: the start page answered 404 Not Found". `stopped`: the walk
    // was ended (Stop, or a page that could not be reached), which says no more than the start
    // page's fate; `morePictureTypes`: "Also collect .jpeg and .png" is on. Empty when a
    // picture was saved or nothing was counted.
    std::string nothingSaved(bool stopped, bool morePictureTypes) const;
    // Records the start page's error reply: its code and, for a code HTTP names, its phrase.
    void startAnswered(int status);
    // Counts pictures a scan passed over for their type.
    void passedOver(const std::vector<std::string>& addresses);
    // Nothing counted yet.
    bool empty() const {
        return pagesWalked == 0 && stylesheetsRead == 0 && picturesSaved == 0 && skippedFetchedBefore == 0 &&
               skippedNameTaken == 0 && skippedTooSmall == 0 && skippedNoFreeName == 0 &&
               skippedCollectedBefore == 0 && skippedDuplicate == 0 && skippedFewPixels == 0 &&
               pagesFailed == 0 && picturesFailed == 0;
    }
};
