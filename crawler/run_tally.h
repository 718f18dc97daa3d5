// RunTally: what one run did, counted as it goes, for the summary line logged when it ends.
#pragma once

#include <chrono>
#include <string>

struct RunTally {
    int pagesWalked = 0;   // page requests made (stylesheets apart)
    int stylesheetsRead = 0;
    int notPages = 0;      // page requests whose reply was no page (counted as walked)
    int picturesSaved = 0; // pictures downloaded and listed
    int skippedFetchedBefore = 0;
    int skippedNameTaken = 0;
    int skippedTooSmall = 0;
    int skippedNoFreeName = 0;
    int pagesFailed = 0;
    int picturesFailed = 0;
    bool stopped = false; // the user stopped the run
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    // "Run summary: 3 pages walked (1 not a page), 2 stylesheets read, 5 pictures saved,
    // 2 pictures skipped (1 fetched before, 1 too small), 1 failed (1 page), stopped by the
    // user, 0.4 s." Skip reasons, failure kinds, stylesheets and not-pages with no count, and
    // the stop of a run that was not stopped, are left out.
    std::string summary() const;
    // Nothing counted yet.
    bool empty() const {
        return pagesWalked == 0 && stylesheetsRead == 0 && picturesSaved == 0 && skippedFetchedBefore == 0 &&
               skippedNameTaken == 0 && skippedTooSmall == 0 && skippedNoFreeName == 0 &&
               pagesFailed == 0 && picturesFailed == 0;
    }
};
