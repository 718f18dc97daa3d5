/*
 * Refuses anything but an existing folder, opens the archive, hands both to addFolderToArchive and
 * prints the summary of what came back. The archive's problem is taken after opening and again
 * after the intake, so either failure ends in status 1.
 */
#include "archive_add.h"

#include "folder_intake.h"
#include "picture_archive.h"
#include "stop_signals.h"
#include "terminal_text.h"

#include <QCoreApplication>

#include <cstdio>

#include <sys/stat.h>

int addFolderCommand(const std::string& folder, const std::string& archivePath) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "gleanery-crawl: %s is no folder\n", printable(folder).c_str());
        return 1;
    }
    PictureArchive archive(archivePath.empty() ? PictureArchive::defaultPath() : archivePath);
    if (const auto problem = archive.takeProblem()) {
        std::fprintf(stderr, "gleanery-crawl: %s\n", printable(*problem).c_str());
        return 1;
    }
    bool stop = false;
    StopSignals stopSignals([&stop] { stop = true; });
    const FolderIntake done =
        addFolderToArchive(archive, folder, PictureState::Incoming, [&](int at, int total) {
            QCoreApplication::processEvents(); // a Ctrl+C comes in here
            // Without the test for at > 0 a first call with 0 would print a line too, since 0 %
            // 100 is 0.
            if (at > 0 && at % 100 == 0)
                std::printf("Adding to the archive: %d of %d files\n", at, total);
            // False once the handler above has set stop.
            return !stop;
        });
    if (const auto problem = archive.takeProblem()) {
        std::fprintf(stderr, "gleanery-crawl: %s\n", printable(*problem).c_str());
        return 1;
    }
    std::printf("%s\n", printable(intakeSummary(done, folder)).c_str());
    return 0;
}
