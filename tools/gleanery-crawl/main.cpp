// gleanery-crawl: Gleanery's crawl on the command line. The same engine as the window's Go!,
// shown on the terminal; see --help.
#include "archive_add.h"
#include "command_line.h"
#include "picture_archive.h"
#include "run_journal.h"
#include "settings_text.h"
#include "site_crawl.h"
#include "stop_signals.h"
#include "terminal_host.h"
#include "terminal_text.h"
#include "window_settings.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char* argv[]) {
    const ParsedCommandLine parsed =
        parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok()) {
        std::fprintf(stderr, "gleanery-crawl: %s (see gleanery-crawl --help)\n",
                     parsed.error.c_str());
        return exitBadCommandLine;
    }
    const CommandLine& options = parsed.options;
    if (options.help) {
        std::fputs(helpText(), stdout);
        return exitOk;
    }
    if (options.version) {
        std::fputs(versionText(), stdout);
        return exitOk;
    }
    // The registry layer finds its hive through this variable, the window's own override.
    if (options.registry)
        ::setenv("GLEANERY_REGISTRY", options.registry->c_str(), 1);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gleanery-crawl"));
    // A terminal shows each line as it is made. Into a pipe or a file the lines go in blocks, a
    // system call per line being most of a fast walk's time, but never later than the moment
    // the program waits (for the network, a pause, the user): a reader of the pipe still sees
    // everything the walk has done so far.
    if (::isatty(::fileno(stdout))) {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    } else {
        std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                         [] { std::fflush(stdout); });
    }
    if (options.archiveAdd)
        return addFolderCommand(*options.archiveAdd, options.archive.value_or(std::string()));
    try {
        const WindowSettings loaded = loadWindowSettings();
        for (const std::string& note : loaded.notes)
            std::fprintf(stderr, "gleanery-crawl: %s\n", printable(note).c_str());

        CrawlSettings settings = applyCommandLine(loaded.settings, options);
        if (options.resume) {
            // The run goes on with the options it was started with, kept in its archive.
            const std::string path =
                settings.archive.empty() ? PictureArchive::defaultPath() : settings.archive;
            std::optional<CrawlSettings> stored;
            {
                PictureArchive archive(path);
                if (const auto problem = archive.takeProblem())
                    std::fprintf(stderr, "gleanery-crawl: %s\n", printable(*problem).c_str());
                if (const auto run = RunJournal::lastUnfinished(archive))
                    stored = settingsFromText(run->options);
            }
            if (!stored) {
                std::fprintf(stderr, "gleanery-crawl: no interrupted run to resume in %s\n",
                             printable(path).c_str());
                return exitFailed;
            }
            settings = *stored;
            settings.archive = path;
        }
        TerminalHost host(settings, options.yes, options.verbosity);
        host.setResume(options.resume);
        SiteCrawl crawl(host);
        host.attach(crawl);
        StopSignals stopSignals([&host] { host.stop(); });
        host.setStopPendingFd(stopSignals.pendingFd());
        return host.run();
    } catch (const std::exception& e) {
        // Only what the run itself needs can fail here (no memory, no pipe for Ctrl+C).
        std::fprintf(stderr, "gleanery-crawl: %s\n", printable(e.what()).c_str());
        return exitFailed;
    }
}
