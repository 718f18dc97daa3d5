// The command line as tables: what each argument list asks for, the errors of a bad one, and
// how the options given change the settings the window would start with.
#include "command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {
using Args = std::vector<std::string>;

// One row of the table for accepted argument lists. `expect` edits a default CommandLine, so a row
// names just the fields its arguments change. The test compares whole objects, so a field changed
// by the parser but not named in the row fails as well.
struct GoodLine {
    // Becomes the last part of the GoogleTest name, so it must be unique within its table and made
    // of letters and digits.
    const char* name;
    Args args;
    std::function<void(CommandLine&)> expect; // applied to a default CommandLine
};

// GoogleTest finds this overload through the row's own namespace and uses it when it prints a
// parameter. Without it a failure would show the struct as raw bytes.
void PrintTo(const GoodLine& l, std::ostream* os) {
    *os << l.name;
}

// The lists hold what follows the program's name on a real command line; the first element is
// already an option or the address.
const std::vector<GoodLine> goodLines = {
    {"AddressOnly", {"example.org/pics"}, [](CommandLine& c) { c.address = "example.org/pics"; }},
    {"EveryOption",
     {"--depth", "3", "--incoming", "/in", "--transfer", "/keep", "--offsite", "--fetch-twice",
      "--skip-same-name", "--min-size", "20", "--proxy", "proxy.lan:3128", "--wait", "250", "--yes",
      "--registry", "my.reg", "--no-wider-sources", "--more-types", "--connections", "3",
      "site"},
     [](CommandLine& c) {
         c.address = "site";
         // Depth, minimum size, wait and proxy port are expected as the text that was typed, while
         // the connections are expected as a number.
         c.depth = "3";
         c.incoming = "/in";
         c.transfer = "/keep";
         c.offsite = c.fetchTwice = c.skipSameName = c.yes = true;
         // The option keeps its negative sense here: `noWiderSources` becomes true. It is turned
         // into a cleared `widerPictureSources` only when applyCommandLine lays the options over
         // the settings.
         c.noWiderSources = c.moreTypes = true;
         c.minSizeKb = "20";
         c.proxyHost = "proxy.lan";
         c.proxyPort = "3128";
         c.waitMs = "250";
         c.connections = 3;
         c.registry = "my.reg";
     }},
    {"ValuesAfterEquals",
     {"--depth=0", "--incoming=", "--proxy=10.0.0.1:8080", "site"},
     [](CommandLine& c) {
         c.address = "site";
         // Zero is the lowest depth accepted; the table of bad lines has -1 refused.
         c.depth = "0";
         c.incoming = ""; // given empty: the engine's question decides
         c.proxyHost = "10.0.0.1";
         c.proxyPort = "8080";
     }},
    {"AddressBeforeOptions",
     {"site", "--yes"},
     [](CommandLine& c) {
         c.address = "site";
         c.yes = true;
     }},
    {"LastValueWins",
     {"--depth", "1", "--depth", "4", "site"},
     [](CommandLine& c) {
         c.address = "site";
         // Repeating an option is no error: the 1 is read first and then replaced by 4.
         c.depth = "4";
     }},
    {"ValueIsTheNextArgumentWhateverItLooksLike",
     {"--incoming", "--yes", "site"},
     [](CommandLine& c) {
         c.address = "site";
         // An option that needs a value takes the next argument without looking at its dashes.
         // `yes` therefore stays false here, which the whole-object comparison checks too.
         c.incoming = "--yes";
     }},
    {"DoubleDashEndsTheOptions", {"--", "--odd"}, [](CommandLine& c) { c.address = "--odd"; }},
    {"NoVerboseAsWgetSpellsIt", {"-nv", "site"},
     [](CommandLine& c) {
         c.address = "site";
         // `-nv` is read as one option, not as the two short options n and v.
         c.verbosity = Verbosity::noVerbose;
     }},
    {"QuietAfterNoVerboseWins", {"--no-verbose", "site", "-q"},
     [](CommandLine& c) {
         c.address = "site";
         // Options are still read after the address: `--no-verbose` sets one level, then `-q`
         // behind "site" replaces it.
         c.verbosity = Verbosity::quiet;
     }},
    {"VersionWinsOverWhatFollows", {"--version", "--bogus"},
     [](CommandLine& c) { c.version = true; }},
    {"EmptyAddressIsTheEnginesToRefuse", {""}, [](CommandLine& c) { c.address = ""; }},
    {"LoneDashIsAnAddress", {"-"}, [](CommandLine& c) { c.address = "-"; }},
    {"ConnectionsAtEitherEndOfTheRange",
     {"--connections=1", "--connections", "16", "site"},
     [](CommandLine& c) {
         c.address = "site";
         // Only the 16 shows in the result, but the 1 is tested as well: had it been out of range,
         // the parse would have ended with an error.
         c.connections = 16;
     }},
    {"BracketedProxyHostKeepsItsColons",
     {"--proxy", "[::1]:8080", "site"},
     [](CommandLine& c) {
         c.address = "site";
         // The colon that counts is the one before the port. Splitting "[::1]:8080" at its first
         // colon would leave "[" as the host. The brackets stay part of the host.
         c.proxyHost = "[::1]";
         c.proxyPort = "8080";
     }},
    {"ResumeWithWhereAndHow",
     {"--resume", "--archive", "a.sqlite3", "-q", "--yes", "--registry", "my.reg"},
     [](CommandLine& c) {
         // The address stays unset. Without `--resume` that would be the error "no ADDRESS given";
         // with it, giving an address is the error.
         c.resume = c.yes = true;
         c.archive = "a.sqlite3";
         c.verbosity = Verbosity::quiet;
         c.registry = "my.reg";
     }},
    {"HelpWinsOverWhatFollows", {"--help", "--bogus"}, [](CommandLine& c) { c.help = true; }},
    {"ShortHelp", {"-h"}, [](CommandLine& c) { c.help = true; }},
};

class GoodCommandLine : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodCommandLine, ReadsAsExpected) {
    const ParsedCommandLine parsed = parseCommandLine(GetParam().args);
    // Stops here on a refused line, so that the parser's message is shown instead of a list of
    // differing fields.
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    CommandLine expected;
    GetParam().expect(expected);
    // Relies on CommandLine's own comparison, so an option is covered by this table only if that
    // comparison looks at its field.
    EXPECT_EQ(parsed.options, expected);
}

// The last argument names each case after its row instead of its index, giving for example
// Table/GoodCommandLine.ReadsAsExpected/AddressOnly, which can be used in a test filter.
INSTANTIATE_TEST_SUITE_P(Table, GoodCommandLine, ::testing::ValuesIn(goodLines),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadLine {
    const char* name;
    Args args;
    // A part of the expected message, not necessarily the whole. It must not be empty, since an
    // empty text is found in every message.
    const char* error;
};

void PrintTo(const BadLine& l, std::ostream* os) {
    *os << l.name;
}

// Rows about a bad value also carry the address "a", so a missing address cannot be the reason for
// the refusal. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and pass the range check,
// so the row shows that the full number is judged.
const std::vector<BadLine> badLines = {
    {"NoAddress", {"--yes"}, "no ADDRESS given"},
    {"NothingAtAll", {}, "no ADDRESS given"},
    {"TwoAddresses", {"a", "b"}, "one ADDRESS only; 'b' is a second one"},
    {"UnknownOption", {"--bogus", "a"}, "unknown option '--bogus'"},
    {"UnknownShortOption", {"-x", "a"}, "unknown option '-x'"},
    {"UnknownOptionWithValue", {"--colour=red", "a"}, "unknown option '--colour'"},
    {"MissingValue", {"a", "--depth"}, "--depth needs a value"},
    {"DepthNotANumber",
     {"--depth", "two", "a"},
     "--depth needs a whole number of 0 or more, not 'two'"},
    {"DepthNegative", {"--depth", "-1", "a"}, "--depth needs a whole number of 0 or more"},
    {"DepthPastTheRange", {"--depth", "99999999999", "a"}, "--depth needs a whole number"},
    {"DepthEmpty", {"--depth=", "a"}, "--depth needs a whole number"},
    {"MinSizeNotWhole", {"--min-size", "1.5", "a"}, "--min-size needs a whole number"},
    {"WaitNotWhole", {"--wait", "soon", "a"}, "--wait needs a whole number of milliseconds"},
    {"ConnectionsZero",
     {"--connections", "0", "a"},
     "--connections needs a whole number from 1 to 16, not '0'"},
    {"ConnectionsPastTheMost", {"--connections", "17", "a"}, "from 1 to 16, not '17'"},
    {"ConnectionsNotANumber", {"--connections", "x", "a"}, "from 1 to 16, not 'x'"},
    {"ConnectionsNegative", {"--connections=-2", "a"}, "from 1 to 16, not '-2'"},
    {"ConnectionsFarPastTheMost", {"--connections", "4294967297", "a"}, "from 1 to 16"},
    {"ConnectionsEmpty", {"--connections=", "a"}, "from 1 to 16, not ''"},
    {"ConnectionsMissing", {"a", "--connections"}, "--connections needs a value"},
    {"ProxyWithoutPort", {"--proxy", "proxy.lan", "a"}, "--proxy needs HOST:PORT"},
    {"ProxyWithoutHost", {"--proxy", ":3128", "a"}, "--proxy needs HOST:PORT"},
    {"ProxyPortZero", {"--proxy", "p:0", "a"}, "--proxy needs HOST:PORT"},
    {"ProxyPortTooBig", {"--proxy", "p:65536", "a"}, "--proxy needs HOST:PORT"},
    {"ProxyPortNotANumber", {"--proxy", "p:80x", "a"}, "--proxy needs HOST:PORT"},
    {"FlagWithValue", {"--yes=1", "a"}, "--yes takes no value"},
    {"PictureSearchFlagsTakeNoValue", {"--more-types=yes", "a"}, "--more-types takes no value"},
    {"PictureSearchFlagsAreSpelledOut", {"--wider-sources", "a"}, "unknown option"},
    {"EmptyRegistry", {"--registry=", "a"}, "--registry needs a file name"},
    {"ResumeWithAnAddress", {"--resume", "a"}, "--resume takes no ADDRESS; 'a' would be one"},
    {"ResumeWithASetting",
     {"--resume", "--depth", "3"},
     "--resume goes on with the run's own options; only --archive"},
    {"ResumeWithAFlag", {"--fetch-twice", "--resume"}, "--resume goes on with the run's own"},
};

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, SaysWhyInOneLine) {
    const ParsedCommandLine parsed = parseCommandLine(GetParam().args);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error.find(GetParam().error), std::string::npos) << parsed.error;
    // The program's own runs expect exactly one line on standard error for a bad command line, so
    // the message may not contain a line break.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, BadCommandLine, ::testing::ValuesIn(badLines),
                         [](const auto& info) { return std::string(info.param.name); });

// What the window starts with when its hive has no settings yet.
CrawlSettings firstStart() {
    CrawlSettings s;
    s.incoming = "/tmp";
    s.transfer = "/home/u/Desktop";
    s.depth = "2";
    // This box and the next are worded as "don't", so `--offsite` and `--fetch-twice` have to
    // clear them, not set them.
    s.dontWalkOffsite = true;
    s.dontGetPicsTwice = true;
    s.widerPictureSources = true;
    s.morePictureTypes = false;
    // Differs from the 3 given by the row that starts from here, so a value that was not replaced
    // would show.
    s.connectionsPerSite = 6;
    return s;
}

// A hive whose every box is the other way round from the first start.
CrawlSettings turnedAround() {
    // Incoming, transfer and depth are not changed below and stay "/tmp", "/home/u/Desktop" and
    // "2".
    CrawlSettings s = firstStart();
    s.dontWalkOffsite = false;
    s.dontGetPicsTwice = false;
    s.dontGetSameName = true;
    s.minSizeChecked = true;
    // With the box already checked, a row giving `--min-size 0` must change this text alone.
    s.minSize = "7";
    s.useProxy = true;
    s.proxyHost = "cache";
    s.proxyPort = "8080";
    s.widerPictureSources = false;
    s.morePictureTypes = true;
    s.connectionsPerSite = 1;
    return s;
}

// One row for options laid over stored settings. The expected result is built from the same start:
// the address is set, then `expect` makes the row's changes. An empty `expect` means that nothing
// but the address may differ.
struct Overlay {
    const char* name;
    // A function instead of a value: the test calls it twice, so the expected settings and those
    // handed to applyCommandLine are separate objects.
    CrawlSettings (*fromHive)();
    Args args; // the address "site" is added
    std::function<void(CrawlSettings&)> expect;
};

void PrintTo(const Overlay& o, std::ostream* os) {
    *os << o.name;
}

// The options set a box and do not toggle it. With `--no-wider-sources --more-types` over
// turnedAround(), the boxes are already false and true and must stay so; toggling would flip both.
const std::vector<Overlay> overlays = {
    {"NoOptionsKeepTheFirstStart", firstStart, {}, [](CrawlSettings&) {}},
    {"NoOptionsKeepWhatTheHiveSays", turnedAround, {}, [](CrawlSettings&) {}},
    {"OffsiteUnchecksDontWalkOffsite",
     firstStart,
     {"--offsite"},
     [](CrawlSettings& s) { s.dontWalkOffsite = false; }},
    {"FetchTwiceUnchecksDontDownloadTwice",
     firstStart,
     {"--fetch-twice"},
     [](CrawlSettings& s) { s.dontGetPicsTwice = false; }},
    {"SkipSameNameChecksItsBox",
     firstStart,
     {"--skip-same-name"},
     [](CrawlSettings& s) { s.dontGetSameName = true; }},
    {"MinSizeChecksItsBoxWithTheValue",
     firstStart,
     {"--min-size", "20"},
     [](CrawlSettings& s) {
         // The option has to check the box as well as fill in the value, because the first start
         // leaves the box unchecked.
         s.minSizeChecked = true;
         s.minSize = "20";
     }},
    {"MinSizeReplacesTheHivesValue",
     turnedAround,
     {"--min-size", "0"},
     [](CrawlSettings& s) { s.minSize = "0"; }},
    {"ProxyChecksUseProxyWithHostAndPort",
     firstStart,
     {"--proxy", "proxy.lan:3128"},
     [](CrawlSettings& s) {
         s.useProxy = true;
         s.proxyHost = "proxy.lan";
         s.proxyPort = "3128";
     }},
    {"FoldersAndDepthReplaceTheHives",
     turnedAround,
     {"--depth", "5", "--incoming", "in", "--transfer", "keep"},
     [](CrawlSettings& s) {
         s.depth = "5";
         // A relative folder name is passed on as typed, not made absolute.
         s.incoming = "in";
         s.transfer = "keep";
     }},
    {"NoWiderSourcesUnchecksItsBox",
     firstStart,
     {"--no-wider-sources"},
     [](CrawlSettings& s) { s.widerPictureSources = false; }},
    {"MoreTypesChecksItsBox",
     firstStart,
     {"--more-types"},
     [](CrawlSettings& s) { s.morePictureTypes = true; }},
    {"ConnectionsReplaceTheFirstStarts",
     firstStart,
     {"--connections", "3"},
     [](CrawlSettings& s) { s.connectionsPerSite = 3; }},
    {"ConnectionsReplaceTheHives",
     turnedAround,
     {"--connections", "16"},
     [](CrawlSettings& s) { s.connectionsPerSite = 16; }},
    {"PictureSearchFlagsOverAHiveThatHasThemAlready",
     turnedAround,
     {"--no-wider-sources", "--more-types"},
     [](CrawlSettings&) {}},
    {"YesAndRegistryAreNoBoxes",
     firstStart,
     {"--yes", "--registry", "r.reg"},
     [](CrawlSettings&) {}},
};

class CommandLineOverHive : public ::testing::TestWithParam<Overlay> {};

TEST_P(CommandLineOverHive, ChangesOnlyWhatIsGiven) {
    Args args = GetParam().args;
    // Without an address the parser would refuse the line. It goes last, so a row must not end
    // with an option still waiting for its value, which would take "site" as that value.
    args.push_back("site");
    const ParsedCommandLine parsed = parseCommandLine(args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    CrawlSettings expected = GetParam().fromHive();
    expected.address = "site";
    // Runs after the start settings and the address are in place, so a row can override either.
    GetParam().expect(expected);
    // Comparing all the settings also catches an option that disturbs one it has nothing to do
    // with.
    EXPECT_EQ(applyCommandLine(GetParam().fromHive(), parsed.options), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineOverHive, ::testing::ValuesIn(overlays),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
