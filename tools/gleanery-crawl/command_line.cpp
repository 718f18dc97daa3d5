/*
 * Turns the argument list into a CommandLine and lays that over a CrawlSettings. parseCommandLine
 * looks each name up in knownOptions to learn whether a value belongs to it, then has take check
 * and store that value; the first error text ends the parse. After the loop the command line is
 * treated as one of three forms, adding a folder, resuming a run or crawling one address, and the
 * positional arguments are checked for that form. applyCommandLine runs afterwards and overwrites
 * a setting only where its option was given, apart from the address, which it sets regardless.
 */
#include "command_line.h"

#include "gleanery_version.h"
#include "picture_size.h"
#include "whole_number.h"

#include <cstddef>
#include <utility>

namespace {
// Decides whether parseCommandLine looks for a value after "=" or in the next argument, or refuses
// one.
enum class Takes { nothing, value };

struct OptionName {
    const char* name;
    Takes takes;
};

// Every name here needs a branch in take as well: an entry without one would run through to take's
// empty return and be accepted with no effect. A branch without an entry is never reached, because
// parseCommandLine reports the name as unknown first.
constexpr OptionName knownOptions[] = {
    {"--help", Takes::nothing},        {"-h", Takes::nothing},
    {"--version", Takes::nothing},     {"--no-verbose", Takes::nothing},
    {"-nv", Takes::nothing},           {"--quiet", Takes::nothing},
    {"-q", Takes::nothing},
    {"--depth", Takes::value},         {"--incoming", Takes::value},
    {"--transfer", Takes::value},      {"--offsite", Takes::nothing},
    {"--fetch-twice", Takes::nothing}, {"--skip-same-name", Takes::nothing},
    {"--min-size", Takes::value},      {"--proxy", Takes::value},
    {"--wait", Takes::value},          {"--no-wider-sources", Takes::nothing},
    {"--connections", Takes::value},   {"--more-types", Takes::nothing},
    {"--yes", Takes::nothing},         {"--registry", Takes::value},
    {"--read-markup", Takes::nothing},
    {"--skip-earlier", Takes::nothing}, {"--skip-duplicates", Takes::nothing},
    {"--min-pixels", Takes::value},    {"--archive", Takes::value},
    {"--archive-add", Takes::value},   {"--resume", Takes::nothing},
};

// Only a whole name matches, so a shortened "--dep" or a bundled "-qh" is unknown. Returns null
// for an unknown name; otherwise the pointer is into the constant table and stays valid.
const OptionName* findOption(const std::string& name) {
    for (const OptionName& option : knownOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

// A count the engine reads with strToInt: the same rule, and never below zero.
bool isCount(const std::string& text) {
    try {
        // A negative number converts but is refused here; text that does not convert arrives as
        // EConvertError and is refused below.
        return strToInt(text) >= 0;
    } catch (const EConvertError&) {
        return false;
    }
}

// Stands guard before std::stoi, which would throw on empty text and would take a sign, leading
// blanks or trailing letters ("80x" reads as 80). It does not limit the length, so callers must do
// that themselves to keep stoi from overflowing.
bool allDigits(const std::string& text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "HOST:PORT", split at the last colon so a bracketed IPv6 host keeps its own colons.
bool splitProxy(const std::string& text, std::string& host, std::string& port) {
    const std::size_t colon = text.rfind(':');
    // Position 0 means there is nothing before the colon, so ":8080" is refused for its empty
    // host.
    if (colon == std::string::npos || colon == 0)
        return false;
    // Both outputs are written before the port is checked, so they mean something only when the
    // result is true. "[::1]:8080" gives "[::1]" and "8080"; "host:" gives an empty port, which
    // allDigits refuses.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // Five digits are at most 99999, which fits an int, so stoi cannot throw. "65536" passes this
    // line and fails the range below.
    if (!allDigits(port) || port.size() > 5)
        return false;
    const int number = std::stoi(port);
    return number >= 1 && number <= 65535;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Applies one option with its value; the error text, or empty.
std::string take(CommandLine& line, const std::string& name, const std::string& value) {
    // Each branch assigns its field outright, so an option given twice keeps the later value:
    // "--depth 2 --depth 3" leaves "3", and of -q and -nv the last one counts. A refused value
    // returns before its field is touched.
    if (name == "--help" || name == "-h")
        line.help = true;
    else if (name == "--version")
        line.version = true;
    else if (name == "--no-verbose" || name == "-nv")
        line.verbosity = Verbosity::noVerbose;
    else if (name == "--quiet" || name == "-q")
        line.verbosity = Verbosity::quiet;
    else if (name == "--depth") {
        if (!isCount(value))
            return "--depth needs a whole number of 0 or more, not " + quoted(value);
        // The text is stored rather than the number, because the setting it ends up in is text
        // too; the same goes for --min-size and --wait.
        line.depth = value;
    } else if (name == "--incoming")
        line.incoming = value;
    else if (name == "--transfer")
        line.transfer = value;
    else if (name == "--offsite")
        line.offsite = true;
    else if (name == "--fetch-twice")
        line.fetchTwice = true;
    else if (name == "--skip-same-name")
        line.skipSameName = true;
    else if (name == "--min-size") {
        if (!isCount(value))
            return "--min-size needs a whole number of kilobytes, not " + quoted(value);
        line.minSizeKb = value;
    } else if (name == "--proxy") {
        // Locals take the split so that line gets host and port together or not at all.
        // applyCommandLine relies on that: it tests proxyHost alone.
        std::string host;
        std::string port;
        if (!splitProxy(value, host, port))
            return "--proxy needs HOST:PORT with a port from 1 to 65535, not " + quoted(value);
        line.proxyHost = host;
        line.proxyPort = port;
    } else if (name == "--wait") {
        if (!isCount(value))
            return "--wait needs a whole number of milliseconds, not " + quoted(value);
        line.waitMs = value;
    } else if (name == "--connections") {
        // What the window's box allows, no more.
        const bool inRange = allDigits(value) && value.size() <= 2 && std::stoi(value) >= 1 &&
                             std::stoi(value) <= 16;
        // The length is tested before stoi runs, so a long row of digits cannot overflow it. "08"
        // is taken as 8, "016" is refused for its three characters, and "0" and "17" for their
        // value.
        if (!inRange)
            return "--connections needs a whole number from 1 to 16, not " + quoted(value);
        line.connections = std::stoi(value);
    } else if (name == "--no-wider-sources")
        line.noWiderSources = true;
    else if (name == "--more-types")
        line.moreTypes = true;
    else if (name == "--read-markup")
        line.readMarkup = true;
    else if (name == "--yes")
        line.yes = true;
    else if (name == "--resume")
        line.resume = true;
    else if (name == "--skip-earlier")
        line.skipEarlier = true;
    else if (name == "--skip-duplicates")
        line.skipDuplicates = true;
    else if (name == "--min-pixels") {
        const auto minimum = readMinimumPixels(value);
        // Refused in two cases: the text gave no result at all, or it gave a result whose given is
        // false. What passes is stored as typed, not as the numbers read from it.
        if (!minimum || !minimum->given)
            return "--min-pixels needs WIDTHxHEIGHT such as 300x300, not " + quoted(value);
        line.minPixels = value;
    } else if (name == "--archive-add") {
        // An empty value can arrive as "--archive-add=" or as an empty argument.
        if (value.empty())
            return "--archive-add needs a folder";
        line.archiveAdd = value;
    } else if (name == "--archive") {
        // addFolderCommand reads an empty archive path as the default archive, so an empty name
        // let through could end up there instead of being reported.
        if (value.empty())
            return "--archive needs a file name";
        line.archive = value;
    }
    else if (name == "--registry") {
        if (value.empty())
            return "--registry needs a file name";
        line.registry = value;
    }
    return {};
}
} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    // Refers into parsed, so each early return below also carries the options read so far. Those
    // are usable only when ok() holds.
    CommandLine& line = parsed.options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    // An index rather than a range loop, because an option's value may be the next argument and is
    // then stepped over.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as positional, which is how an ADDRESS typed as
        // "" gets through as one empty entry. After "--" everything does, even "-q".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        // Only the first "--" ends the options; a second one meets optionsEnded above and becomes
        // positional.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The first "=" splits, so "--incoming=/a=b" gives the value "/a=b". Without one, equals
        // is npos and the substr below takes the whole argument as the name.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionName* option = findOption(name);
        if (!option) {
            parsed.error = "unknown option " + quoted(name);
            return parsed;
        }
        std::string value;
        if (option->takes == Takes::nothing) {
            // The "=" itself is refused, whatever follows it, so "--yes=" is an error as well.
            if (equals != std::string::npos) {
                parsed.error = name + " takes no value";
                return parsed;
            }
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like: "--depth -1" is refused by take
            // as a bad count, not here as an unknown option. The increment keeps the loop from
            // reading it again.
            value = args[++i];
        } else {
            parsed.error = name + " needs a value";
            return parsed;
        }
        // An empty text from take is what ok() reads as success.
        parsed.error = take(line, name, value);
        if (!parsed.ok())
            return parsed;
        // Returning at once leaves later arguments unread and skips the ADDRESS checks below:
        // "--help --bogus" is good, while "--bogus --help" has already failed at its first
        // argument.
        if (line.help || line.version)
            return parsed;
    }
    // This form and --resume return before the ADDRESS checks at the end, which would otherwise
    // fail them for having none. A stray ADDRESS is reported rather than ignored.
    if (line.archiveAdd) {
        if (!positional.empty())
            parsed.error = "--archive-add takes no ADDRESS; " + quoted(positional[0]) +
                           " would be one";
        return parsed;
    }
    if (line.resume) {
        // The run goes on as it was: only where its archive is and how it is shown may be
        // given.
        CommandLine shown;
        // Holds just the fields allowed beside --resume, copied from line. The defaulted
        // operator== compares every member, so any other option makes the two differ: with
        // "--resume --depth 3", line.depth holds "3" while shown.depth is empty. A field newly
        // added to CommandLine is therefore refused with --resume until it is copied here.
        shown.resume = true;
        shown.verbosity = line.verbosity;
        shown.archive = line.archive;
        shown.yes = line.yes;
        shown.registry = line.registry;
        if (!positional.empty())
            parsed.error = "--resume takes no ADDRESS; " + quoted(positional[0]) + " would be one";
        else if (!(shown == line))
            parsed.error = "--resume goes on with the run's own options; only --archive, "
                           "--registry, --yes, --no-verbose and --quiet go with it";
        return parsed;
    }
    if (positional.empty()) {
        parsed.error = "no ADDRESS given";
        return parsed;
    }
    // The message names the second entry, since the first could have stood as the ADDRESS.
    if (positional.size() > 1) {
        parsed.error = "one ADDRESS only; " + quoted(positional[1]) + " is a second one";
        return parsed;
    }
    // The only place that sets address; in the other two forms, and after --help or --version, it
    // stays empty.
    line.address = positional.front();
    return parsed;
}

// Works on its own copy of the settings and returns it. The plain switches go one way only: given,
// they force their setting; absent, they leave the hive's value, so no switch here can turn
// skipDuplicates back off. Verbosity, yes, registry, archiveAdd and resume are not laid over
// anything here and remain for the caller to act on.
CrawlSettings applyCommandLine(CrawlSettings settings, const CommandLine& options) {
    settings.address = options.address;
    if (options.depth)
        settings.depth = *options.depth;
    if (options.incoming)
        settings.incoming = *options.incoming;
    if (options.transfer)
        settings.transfer = *options.transfer;
    // This option and --fetch-twice set a "dont" setting to false, the reverse of the other
    // switches that allow or add something.
    if (options.offsite)
        settings.dontWalkOffsite = false;
    if (options.fetchTwice)
        settings.dontGetPicsTwice = false;
    if (options.skipSameName)
        settings.dontGetSameName = true;
    if (options.minSizeKb) {
        // The number has an effect in the window's terms only with its box checked, so giving one
        // checks the box, even if the hive had it unchecked. "--min-size 20" sets minSize to "20"
        // and minSizeChecked to true; a size of 0 checks it too.
        settings.minSizeChecked = true;
        settings.minSize = *options.minSizeKb;
    }
    if (options.proxyHost) {
        settings.useProxy = true;
        settings.proxyHost = *options.proxyHost;
        // parseCommandLine sets host and port together, so the empty fallback serves only a
        // CommandLine filled in some other way.
        settings.proxyPort = options.proxyPort.value_or(std::string());
    }
    if (options.waitMs)
        settings.waitBetween = *options.waitMs;
    if (options.connections)
        settings.connectionsPerSite = *options.connections;
    if (options.noWiderSources)
        settings.widerPictureSources = false;
    if (options.moreTypes)
        settings.morePictureTypes = true;
    if (options.readMarkup)
        settings.readMarkup = true;
    if (options.skipEarlier)
        settings.skipEarlierRuns = true;
    if (options.skipDuplicates)
        settings.skipDuplicates = true;
    if (options.minPixels)
        settings.minPixels = *options.minPixels;
    if (options.archive)
        settings.archive = *options.archive;
    return settings;
}

// The text is kept by hand apart from knownOptions and take, so a new option has to be entered in
// all three. Being a raw literal, it needs no escape for the backslash in the registry key, and it
// ends at the first closing parenthesis directly followed by a double quote; new wording must not
// contain that pair.
const char* helpText() {
    return R"(Usage: gleanery-crawl [options] ADDRESS
       gleanery-crawl [--archive FILE] --archive-add DIR
       gleanery-crawl [--archive FILE] --resume

Walks the site at ADDRESS depth-first and saves every .jpg and .gif picture it meets into the
incoming folder, as Gleanery's Go! button does (the http:// in front is added when missing).

Options (each one changes the setting the window would start with):
  --depth N           links to follow from the first page ("Depth:"; 2: the page and the
                      pages it links to)
  --incoming DIR      the folder the pictures are saved into ("Incoming:")
  --transfer DIR      the "Transfer:" folder; the walk checks it exists, as Go! does
  --offsite           follow links off the first page's site ("Don't Walk Offsite" unchecked)
  --fetch-twice       fetch a picture address again in this run ("Don't download pics twice
                      during this session" unchecked)
  --skip-same-name    skip a picture whose name is already in the incoming folder ("Don't
                      download any pics if name is already in Incoming directory" checked)
  --min-size KB       skip pictures announced smaller than KB kilobytes ("Minimum picture
                      size (Kb):" checked with KB)
  --proxy HOST:PORT   fetch through this proxy ("Use Proxy:" checked, with host and port)
  --wait MS           pause MS milliseconds after each request ("Wait between requests
                      (ms):"); 0, the first-start setting, for none
  --connections N     requests to one site at once, the ones the walk makes ahead of itself
                      included ("Connections per site:"; 1 to 16, 6 at first; 1 walks one
                      request at a time, and a wait above 0 always uses one)
  --no-wider-sources  leave srcset, lazy-loading and style attributes out of the picture
                      search ("Find pictures in srcset, lazy-loading and style attributes"
                      unchecked)
  --more-types        also save .jpeg and .png pictures ("Also collect .jpeg and .png"
                      checked)
  --read-markup       read pages as markup: values only from tags' attributes, in any
                      quotes or none, nothing from scripts, comments or text ("Read pages as
                      markup" checked)
  --skip-earlier      request no picture address an earlier run collected ("Skip pictures
                      collected in earlier runs" checked)
  --skip-duplicates   keep no picture whose bytes were collected before under any address or
                      name, a picture trashed in the window included ("Skip duplicates by
                      content" checked)
  --min-pixels WxH    end a picture's transfer as soon as its header gives a width below W or
                      a height below H ("Skip pictures smaller than W x H pixels")
  --archive FILE      the archive of collected pictures to read and write instead of
                      $XDG_DATA_HOME/gleanery/archive.sqlite3 (~/.local/share/... without it)
  --archive-add DIR   crawl nothing: hash the pictures DIR holds into the archive, so that
                      pictures collected before it existed count as collected
  --resume            go on with the last run that was cut short (stopped, killed, a power
                      loss) where it was, with the options it had: the pages it finished
                      are not fetched again; the run is kept in the archive as it goes
  --yes               answer Yes when a folder is missing and may be created; without it a
                      missing folder is answered No and the run does not start
  --registry FILE     read the settings from this hive file instead of Gleanery's own
  --no-verbose, -nv   print only the pages fetched, the pictures saved, every failure and
                      the summary
  --quiet, -q         print only the failures and the summary
  --help, -h          show this text
  --version           show the version
Values may also follow an "=": --depth=3. "--" ends the options.

Settings: what no option sets comes from the hive the window reads at start
($GLEANERY_REGISTRY, else $XDG_CONFIG_HOME/gleanery/HKEY_LOCAL_MACHINE.reg, else
~/.config/gleanery/HKEY_LOCAL_MACHINE.reg), key HKEY_LOCAL_MACHINE\software\Gleanery. When it
is missing or cannot be read, the window's first-start settings are used: incoming Gleanery
in the pictures folder (xdg-user-dir PICTURES, else ~/Pictures), transfer the desktop folder, depth 2, 6 connections per site, "Don't Walk
Offsite", "Don't download pics twice" and "Find pictures in srcset, lazy-loading and style
attributes" checked.
gleanery-crawl never writes the hive.

Output: standard output gets the lines of the window's Log tab, as they are, one per line,
and the window's status line marked "[status] ", printed when it changes. A status text the
log repeats at once is printed only as the log line. The progress bar is not printed.
With --no-verbose only "Fetched ADDRESS" for each page that answered, "Saved ADDRESS as
NAME" for each picture kept, the log's lines of failures, a stop and the run summary are
printed; with --quiet only the failures, a stop and the summary.
Control characters in a line are shown as \xNN. Error boxes and questions go to standard
error as one line each, starting "gleanery-crawl: ".

Login: when a site asks for one, the user id and the password are read as two lines from
standard input (on a terminal the password is not echoed). End of input, or a stop, answers
Cancel.

Stop: Ctrl+C (SIGINT) or SIGTERM stops as the Stop button does: the transfer in progress is
aborted and the walk ends. A second one ends the program at once (status 128 + signal).

Exit status, as wget's where they mean the same (where a run met several, the lower
number of 4, 6 and 8 wins):
  0    the run went well (pictures that failed allowed)
  1    any other failure: the run did not start (a missing folder answered No, an empty
       address, a setting the engine refuses such as a depth that is no whole number), an
       error ended it, or the log could not be written; the reason is on standard error
  2    a bad command line
  4    the start page could not be reached (connection refused, unknown host, timed out)
  6    a site asked for a login and it was refused or cancelled
  8    the start page answered an error (404 Not Found, say)
  130  stopped by Ctrl+C or SIGTERM
)";
}

// The pieces are joined at compile time, which works only while GLEANERY_VERSION is a string
// literal.
const char* versionText() {
    return "gleanery-crawl " GLEANERY_VERSION "\n";
}
