// The command line of gleanery-crawl: read into the options given, then laid over the settings
// the window would start with. Both steps are pure, so they are tested as tables.
#pragma once

#include "crawl_settings.h"

#include <optional>
#include <string>
#include <vector>

// What the command line asked for; an option not given leaves its setting as the hive has it.
// How much of the log is printed: every line; the pages fetched, the pictures saved, the
// failures and the summary (-nv); only the failures and the summary (-q).
enum class Verbosity { all, noVerbose, quiet };

struct CommandLine {
    bool help = false;
    bool version = false;
    Verbosity verbosity = Verbosity::all;
    std::string address; // the one ADDRESS; may be empty ("" typed on purpose)
    std::optional<std::string> depth;
    std::optional<std::string> incoming;
    std::optional<std::string> transfer;
    bool offsite = false;      // --offsite: "Don't Walk Offsite" unchecked
    bool fetchTwice = false;   // --fetch-twice: "Don't download pics twice" unchecked
    bool skipSameName = false; // --skip-same-name: "Don't download any pics if name..." checked
    std::optional<std::string> minSizeKb;
    std::optional<std::string> proxyHost;
    std::optional<std::string> proxyPort;
    std::optional<std::string> waitMs;
    // --connections: "Connections per site:", 1 to 16
    std::optional<int> connections;
    bool noWiderSources = false; // --no-wider-sources: "Find pictures in srcset, ..." unchecked
    bool moreTypes = false;      // --more-types: "Also collect .jpeg and .png" checked
    bool readMarkup = false;     // --read-markup: "Read pages as markup ..." checked
    bool skipEarlier = false;    // --skip-earlier: "Skip pictures collected in earlier runs"
    bool skipDuplicates = false; // --skip-duplicates: "Skip duplicates by content"
    std::optional<std::string> minPixels; // --min-pixels WxH
    std::optional<std::string> archive;   // --archive FILE
    std::optional<std::string> archiveAdd; // --archive-add DIR: that, and no crawl
    bool resume = false; // --resume: the archive's last run cut short, with its own options
    bool yes = false;            // answer Yes to the create-folder questions
    std::optional<std::string> registry;

    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

struct ParsedCommandLine {
    CommandLine options;
    std::string error; // empty when the command line was good; else one line saying why

    bool ok() const { return error.empty(); }
};

// Reads the arguments after the program's name. Options take their value as the next argument
// or after "=" (--depth 3, --depth=3); "--" ends the options. --help and --version win over
// whatever follows them.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The settings the run uses: the window's (from the hive) with the options given laid over.
CrawlSettings applyCommandLine(CrawlSettings fromHive, const CommandLine& options);

// The text --help prints.
const char* helpText();
// The line --version prints.
const char* versionText();
