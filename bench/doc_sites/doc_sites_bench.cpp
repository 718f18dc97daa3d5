// Real documentation sites, as Debian installs them, walked to a link depth by gleanery-crawl
// and by wget -r (and wget2 -r where it is installed) as whole processes, in turns, against one
// Debian nginx that serves each installed folder read-only on a loopback port of its own (README.md
// beside this file says which sites and why). gleanery-crawl runs with "Also collect .jpeg and
// .png" on (--more-types), the wider picture sources as at first (on), and --read-markup when its
// --help offers it (the run says which mode it was); wget with -r -l N -np -A
// jpg,jpeg,jpe,gif,png. For each site and client, from nginx's access log and the saved files:
//   - requests: all, and leaving out stylesheets and the pictures only stylesheets name (the
//     issue's terms: wget reads neither when it collects pictures)
//   - 404s, and those gleanery-crawl got that wget did not
//   - bytes sent (nginx's $body_bytes_sent summed), all and on the same terms
//   - pictures saved (by the SHA-256 of their bytes), and whether every one wget saved is among
//     gleanery-crawl's
//   - the pictures named in the stylesheets of the pages each client walked, and how many of
//     them it saved
//   - wall and CPU time, median [min-max] of the rounds
// Then gleanery-crawl's targets beside the figures, pass or fail each. It reports and exits 0
// either way; it skips (exit 0, with the reason) when nginx, wget or every site's package is
// missing, and a site whose package is missing.
//
//   doc_sites_bench [--rounds R] [--depth N] [--site NAME] [--crawl PATH] [--no-wget2]
//                   [--keep DIR] [--limit S]
//   --rounds: each client's runs per site (5). --depth: Gleanery's Depth and wget's -l (5).
//   --site: only this site (its package's name; may be given more than once). --crawl: another
//   build's gleanery-crawl (say, an older tree's). --keep: the last round's output, request log
//   and saved files of each client into DIR. --limit: seconds a run may take before it is
//   stopped (300).
#include "bench_support.h"
#include "doc_server.h"
#include "loopback.h"
#include "nginx_run.h"
#include "process_run.h"
#include "site_files.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Settings of one invocation; main fills them from the command line. The three numbers are raised
// to at least 1 there, so every client has at least one run and the report may take a last one. An
// empty `only` means every site, and an empty `keep` means nothing is kept.
struct Options {
    int rounds = 5;
    int depth = 5;
    std::set<std::string> only;
    std::string crawlPath = GLEANERY_CRAWL_PATH;
    bool wget2 = true;
    std::string keep;
    int limit = 300;
};

// An installed documentation folder and why it is here.
struct DocSiteEntry {
    std::string package;
    // Tried in order, so the unversioned folder wins over a versioned one when both hold the start
    // page.
    std::vector<std::string> roots; // the first that holds the start page is served
    std::string start;              // site path of the first page
    std::string scope;              // the folder the figures of the site's files cover
    std::string about;
};

const std::vector<DocSiteEntry>& docSiteEntries() {
    // Static, so the entries live until the program ends: SiteRuns keeps plain pointers into this
    // list.
    static const std::vector<DocSiteEntry> entries = {
        {"python3-doc",
         {"/usr/share/doc/python3/html", "/usr/share/doc/python3.11/html",
          "/usr/share/doc/python3.13/html", "/usr/share/doc/python3.12/html"},
         "/index.html",
         "/",
         "Python's manual (Sphinx): a file: canonical link on every page, #member anchors, "
         "href= inside scripts, stylesheets that @import each other and name pictures"},
        {"libcppunit-doc",
         {"/usr/share/doc/libcppunit-doc/html"},
         "/index.html",
         "/",
         "CppUnit's API manual (Doxygen): #member anchors, PNG diagrams, doxygen.css and tabs.css "
         "on every page naming the tab and navigation pictures"},
        {"debian-handbook",
         {"/usr/share/doc/debian-handbook/html"},
         "/en-US/index.html",
         "/en-US/",
         "The Debian Administrator's Handbook (Publican), English: href=\"#\" on every page, PNG "
         "figures and callouts"},
        {"debian-reference-en",
         {"/usr/share/debian-reference"},
         "/index.en.html",
         "/",
         "Debian Reference (DocBook), English: 15 long pages linking the whole book as a PDF and "
         "a .txt.gz"},
    };
    return entries;
}

// One client's single pass over one site. main fills it while the output folder and the log lines
// still belong to that run; figuresOf later derives the counts from `requests`, so the report
// needs nginx no more.
struct Run {
    bench::ProcessRun process;
    std::vector<DocServer::Request> requests;
    // Keyed by content, so its size is the number of distinct pictures: the same icon saved under
    // three names counts once, and clients that name their files differently can still be
    // compared.
    std::map<std::string, std::string> pictures; // sha256 -> a file saved with those bytes
    int notAPage = 0;                            // gleanery-crawl's "Not a page:" lines
    // Path of the captured output, not its text. The file is named after the client alone, so the
    // client's next run uses the same one: whatever is wanted from it must be read or copied
    // before then.
    std::string output;
};

struct Client {
    std::string name;
    // Builds the argument list for one run from the start URL and an empty folder to save into.
    // The closures hold references to main's locals, so a Client must not outlive them.
    std::function<std::vector<std::string>(const std::string& start, const fs::path& into)> command;
    // Marks the client that is judged against the targets; the others only get their figures
    // printed.
    bool gleanery = false;
};

// Lowercase hex digest of the file's bytes, or an empty string when the file can't be opened. It
// serves both for saved files and for the installed originals, which is what makes the two
// comparable.
std::string sha256Of(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

// Tells GIF, JPEG and PNG by their leading bytes, whatever the file is called. A head shorter than
// a signature, even an empty one, simply compares unequal, since compare() clips its range to the
// string's length.
bool isPictureBytes(const std::string& head) {
    return head.compare(0, 6, "GIF87a") == 0 || head.compare(0, 6, "GIF89a") == 0 ||
           head.compare(0, 3, "\xFF\xD8\xFF") == 0 || head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

// Fills run.pictures from everything the client left under `dir`. Files that are not pictures,
// such as pages or logs, are passed over by their first bytes, so no client needs its own list of
// names or folders.
void survey(const fs::path& dir, Run& run) {
    std::error_code ec;
    // The error_code forms keep a vanished or unreadable entry from throwing. A folder that can't
    // be opened gives the end iterator at once, hence no pictures.
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (!it->is_regular_file(ec))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string head(8, '\0');
        in.read(head.data(), 8);
        // Cut to what was really read: a 3-byte file must not be compared with the zero padding
        // behind it.
        head.resize(static_cast<std::size_t>(in.gcount()));
        // emplace leaves an existing key alone, so of several files with the same bytes the first
        // one met gives the name shown in the report.
        if (isPictureBytes(head))
            run.pictures.emplace(sha256Of(it->path()), fs::relative(it->path(), dir).string());
    }
}

// Log lines holding `text`; the status lines that repeat them left out.
int logLinesWith(const std::string& file, const std::string& text) {
    std::ifstream in(file);
    int n = 0;
    // Each line adds 0 or 1, however often it holds the text. rfind with position 0 can match only
    // at the line's start, so a "[status] " further along does not exclude the line. A missing
    // file gives 0.
    for (std::string line; std::getline(in, line);)
        n += line.find(text) != std::string::npos && line.rfind("[status] ", 0) != 0;
    return n;
}

std::string fileText(const std::string& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What one run comes to on one site.
struct Figures {
    // Counted per log line, so a target fetched twice counts twice. With 100 lines, of which 4 are
    // for stylesheets and 6 for pictures only stylesheets name, `requests` is 100 and
    // `requestsLess` 90.
    long requests = 0, requestsLess = 0; // all; less stylesheets and their own pictures
    long long bytes = 0, bytesLess = 0;
    long stylesheetRequests = 0;
    std::set<std::string> stylesheetsFetched;
    // A set, so a missing target asked for five times is one entry here but five in `requests`.
    // Targets are kept as sent: two query strings on one missing path are two entries.
    std::set<std::string> notFound;      // targets answered 404
    long otherErrors = 0;                // other statuses of 400 and up
    std::set<std::string> sheetPictures; // named by the stylesheets of the pages walked
    long pages = 0;                      // distinct pages walked (200)
};

// Sorts one run's log lines into the figures, with the site's files on disk telling what each path
// is. Nothing is cached: reportSite calls it anew for each column and round, which is affordable
// because all timed runs are over by then.
Figures figuresOf(const Run& run, const SiteFiles& site) {
    Figures f;
    std::set<std::string> pages;
    for (const DocServer::Request& r : run.requests) {
        // The classification goes by site path, while the 404s below keep the target as the client
        // sent it.
        const std::string path = site.pathOf(r.target);
        const bool sheet = SiteFiles::isStylesheet(path);
        // The lines left out on the "less" terms: stylesheets themselves, and pictures that no
        // page names. A picture named by both a page and a stylesheet stays in, since a client
        // that reads only pages would ask for it too.
        const bool apart = sheet || site.onlyInStylesheets().count(path) > 0;
        ++f.requests;
        f.bytes += r.bytes;
        if (!apart) {
            ++f.requestsLess;
            f.bytesLess += r.bytes;
        }
        if (sheet) {
            ++f.stylesheetRequests;
            f.stylesheetsFetched.insert(path);
        }
        if (r.status == 404)
            f.notFound.insert(r.target);
        else if (r.status >= 400)
            ++f.otherErrors;
        // Walked pages are taken from the log rather than the saved files, because wget -A deletes
        // the pages it fetched once it has read their links.
        if (r.status == 200 && site.isPage(path))
            pages.insert(path);
    }
    f.pages = static_cast<long>(pages.size());
    // Done after the loop so that each page is looked up once, however often it was requested. The
    // set merges what pages share: ten pages with the same stylesheet naming 8 pictures give 8,
    // not 80.
    for (const std::string& page : pages) {
        const std::set<std::string> named = site.stylesheetPicturesOf(page);
        f.sheetPictures.insert(named.begin(), named.end());
    }
    return f;
}

using bench::Spread;
using bench::spreadOf;

// Formats a spread as "median [low-high]", or as one number when all rounds agree. `scale` divides
// before rounding: a median of 1250000 bytes with scale 1000 and no decimals reads "1250", and
// with a low of 1200000 and a high of 1300000 it reads "1250 [1200-1300]".
std::string shown(const Spread& s, int decimals, double scale = 1) {
    char text[96];
    if (s.low == s.high)
        std::snprintf(text, sizeof text, "%.*f", decimals, s.median / scale);
    else
        std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, s.median / scale, decimals,
                      s.low / scale, decimals, s.high / scale);
    return text;
}

// Joins up to `most` items for a report line, in the set's sorted order, and says how many were
// left off: 7 items with `most` 5 give five of them and ", ... (2 more)". An empty set reads
// "none".
std::string someOf(const std::set<std::string>& items, std::size_t most = 5) {
    std::string text;
    std::size_t n = 0;
    for (const std::string& i : items) {
        if (n++ == most) {
            text += ", ... (" + std::to_string(items.size() - most) + " more)";
            break;
        }
        // A long item is cut to 87 characters plus the dots, so no item takes more than 90.
        text += (text.empty() ? "" : ", ") + (i.size() > 90 ? i.substr(0, 87) + "..." : i);
    }
    return text.empty() ? "none" : text;
}

// A site chosen for this invocation. main sets `entry` and `root` while looking for installed
// packages, `port` just before the server starts, and `runs` as the rounds go by.
struct SiteRuns {
    const DocSiteEntry* entry = nullptr;
    fs::path root;
    int port = 0;
    // Indexed as runs[client][round], with the clients in the order of main's `clients` list;
    // reportSite relies on the two agreeing.
    std::vector<std::vector<Run>> runs; // per client
};

// Prints a table over all rounds, then the details of each client's last round, then the verdicts.
// The request and byte targets compare medians over the rounds; the 404 and picture targets need
// sets of names or hashes, so they compare the last rounds. Every client must have at least one
// run.
void reportSite(const SiteRuns& s, const std::vector<Client>& clients, int depth) {
    const SiteFiles site(s.root, s.entry->scope);
    std::printf("\n== %s: %d pages in %s, %d stylesheet(s) naming %zu picture(s) (%zu named by "
                "no page)\n",
                s.entry->package.c_str(), site.pageCount(), s.entry->scope.c_str(),
                site.stylesheetCount(), site.stylesheetPictures().size(),
                site.onlyInStylesheets().size());
    std::printf("   %s\n   served from %s, start %s, depth %d\n", s.entry->about.c_str(),
                s.root.c_str(), s.entry->start.c_str(), depth);
    std::printf("%-16s %-16s %-16s %-8s %-18s %-18s %-9s %-8s %-18s %-18s\n", "", "requests",
                "(less css)", "404s", "KB sent", "(less css)", "pictures", "pages", "wall s",
                "CPU s");
    for (std::size_t c = 0; c < clients.size(); ++c) {
        const std::vector<Run>& runs = s.runs[c];
        // Spread of one figure over this client's rounds; the caller picks the figure out of
        // Figures.
        auto fig = [&](const std::function<double(const Figures&)>& field) {
            return spreadOf(runs, [&](const Run& r) { return field(figuresOf(r, site)); });
        };
        std::printf(
            "%-16s %-16s %-16s %-8s %-18s %-18s %-9s %-8s %-18s %-18s\n", clients[c].name.c_str(),
            shown(fig([](const Figures& f) { return double(f.requests); }), 0).c_str(),
            shown(fig([](const Figures& f) { return double(f.requestsLess); }), 0).c_str(),
            shown(fig([](const Figures& f) { return double(f.notFound.size()); }), 0).c_str(),
            shown(fig([](const Figures& f) { return double(f.bytes); }), 0, 1000).c_str(),
            shown(fig([](const Figures& f) { return double(f.bytesLess); }), 0, 1000).c_str(),
            shown(spreadOf(runs, [](const Run& r) { return double(r.pictures.size()); }), 0)
                .c_str(),
            shown(fig([](const Figures& f) { return double(f.pages); }), 0).c_str(),
            shown(spreadOf(runs, [](const Run& r) { return r.process.wall; }), 2).c_str(),
            shown(spreadOf(runs, [](const Run& r) { return r.process.cpu; }), 2).c_str());
    }
    std::printf("(median [min-max] of %zu rounds; less css: stylesheets and the pictures only "
                "stylesheets name left out; pages: distinct pages answered 200)\n",
                s.runs[0].size());

    // A fixed position: main must add wget second, as it does, whether or not wget2 follows.
    const std::size_t wgetAt = 1; // clients: gleanery-crawl, wget, then wget2
    const Run& peerRun = s.runs[wgetAt].back();
    const Figures peer = figuresOf(peerRun, site);
    for (std::size_t c = 0; c < clients.size(); ++c) {
        const Run& last = s.runs[c].back();
        const Figures f = figuresOf(last, site);
        std::printf("\n%s, last round (exit status %d%s):\n", clients[c].name.c_str(),
                    last.process.status, last.process.stopped ? ", stopped at the time limit" : "");
        std::printf("  stylesheets: %ld requests of %zu files; 404s: %s\n", f.stylesheetRequests,
                    f.stylesheetsFetched.size(), someOf(f.notFound, 3).c_str());
        if (f.otherErrors)
            std::printf("  other replies of 400 and up: %ld\n", f.otherErrors);
        std::set<std::string> sheetSaved;
        std::set<std::string> sheetMissing;
        // The stylesheet's picture is hashed from the installed folder and looked for among the
        // saved hashes, so it counts as saved under whatever name the client gave it.
        for (const std::string& picture : f.sheetPictures)
            (last.pictures.count(sha256Of(site.fileOf(picture))) ? sheetSaved : sheetMissing)
                .insert(picture);
        std::printf("  pictures the stylesheets of its %ld pages name: %zu, saved %zu%s%s\n",
                    f.pages, f.sheetPictures.size(), sheetSaved.size(),
                    sheetMissing.empty() ? "" : "; not saved: ",
                    sheetMissing.empty() ? "" : someOf(sheetMissing).c_str());
        if (clients[c].gleanery)
            std::printf("  \"Not a page:\" lines: %d\n", last.notAPage);
        if (!clients[c].gleanery)
            continue;

        auto verdict = [](bool pass, const std::string& what) {
            std::printf("  [%s] %s\n", pass ? "pass" : "FAIL", what.c_str());
        };
        char text[256];
        // The median over the rounds for any client, so that one slow or cut-off round does not
        // decide a target.
        auto median = [&](std::size_t client, const std::function<double(const Figures&)>& field) {
            return spreadOf(s.runs[client], [&](const Run& r) { return field(figuresOf(r, site)); })
                .median;
        };
        const double ours = median(c, [](const Figures& x) { return double(x.requestsLess); });
        const double theirs =
            median(wgetAt, [](const Figures& x) { return double(x.requestsLess); });
        // The ratio is printed as 0.00x when wget's median is 0, which avoids a division by zero;
        // the verdict itself multiplies instead. Example: 108 against 100 is 1.08x and passes,
        // since 108 is under 110; 111 fails.
        std::snprintf(text, sizeof text,
                      "requests (less stylesheets and their own pictures) at most 1.1x wget's: "
                      "%.0f against %.0f, %.2fx",
                      ours, theirs, theirs > 0 ? ours / theirs : 0.0);
        verdict(ours <= 1.1 * theirs, text);
        // Compared by target, not by number: with one 404 on each side but on different targets,
        // the verdict still fails.
        std::set<std::string> extra404;
        for (const std::string& target : f.notFound)
            if (!peer.notFound.count(target))
                extra404.insert(target);
        std::snprintf(text, sizeof text,
                      "no 404 that wget does not get: %zu (wget %zu): ", extra404.size(),
                      peer.notFound.size());
        verdict(extra404.empty(), text + someOf(extra404, 4));
        std::set<std::string> wgetMissing;
        // Goes by hash, so only the bytes matter. Pictures gleanery-crawl saved beyond wget's
        // don't count against it.
        for (const auto& [sha, file] : peerRun.pictures)
            if (!last.pictures.count(sha))
                wgetMissing.insert(file);
        std::snprintf(text, sizeof text, "every picture wget saved: %zu of %zu",
                      peerRun.pictures.size() - wgetMissing.size(), peerRun.pictures.size());
        verdict(wgetMissing.empty(),
                text + (wgetMissing.empty() ? std::string() : "; missing " + someOf(wgetMissing)));
        std::snprintf(text, sizeof text,
                      "every picture named in the stylesheets of the pages it walked: %zu of %zu",
                      sheetSaved.size(), f.sheetPictures.size());
        // A run whose walked pages name no stylesheet pictures passes with "0 of 0".
        verdict(sheetMissing.empty(), text);
        const double ourBytes = median(c, [](const Figures& x) { return double(x.bytesLess); });
        const double theirBytes =
            median(wgetAt, [](const Figures& x) { return double(x.bytesLess); });
        std::snprintf(text, sizeof text,
                      "bytes (same terms) at most 1.1x wget's: %.0f KB against %.0f KB, %.2fx",
                      ourBytes / 1000, theirBytes / 1000,
                      theirBytes > 0 ? ourBytes / theirBytes : 0.0);
        verdict(ourBytes <= 1.1 * theirBytes, text);
    }
}

// Copies one run out of the scratch folder, where the client's next run would replace it. `dir` is
// the leaf for one site and client, and it is emptied first so that files of an earlier invocation
// don't mix with the new ones.
void keepRun(const fs::path& dir, const Run& run, const fs::path& saved) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(saved, dir / "saved", fs::copy_options::recursive);
    fs::copy_file(run.output, dir / "output.txt");
    std::ofstream log(dir / "requests.txt");
    for (const DocServer::Request& r : run.requests)
        log << r.status << ' ' << r.bytes << ' ' << r.method << ' ' << r.target << '\n';
}

// Exit status 2 marks a wrong command line, apart from the 0 of a report or a skip.
int usage() {
    std::fprintf(stderr, "usage: doc_sites_bench [--rounds R] [--depth N] [--site NAME] "
                         "[--crawl PATH] [--no-wget2] [--keep DIR] [--limit S]\n");
    return 2;
}

// Returns the exit status for main to pass on, so a machine without the needed packages does not
// count as a failure.
int skip(const std::string& why) {
    std::printf("doc_sites_bench: skipped: %s\n", why.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    Options options;
    // An option that takes a value matches only when another argument follows, so a trailing
    // "--rounds" falls through to usage(). atoi gives 0 for text that is no number, which max()
    // then turns into 1.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--depth" && i + 1 < argc)
            options.depth = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--site" && i + 1 < argc)
            options.only.insert(argv[++i]);
        else if (arg == "--crawl" && i + 1 < argc)
            options.crawlPath = argv[++i];
        else if (arg == "--no-wget2")
            options.wget2 = false;
        else if (arg == "--keep" && i + 1 < argc)
            options.keep = argv[++i];
        else if (arg == "--limit" && i + 1 < argc)
            options.limit = std::max(1, std::atoi(argv[++i]));
        else
            return usage();
    }
    // Checked before any skip, so a mistyped name ends with status 2 and the list of sites instead
    // of passing for a package that is not installed.
    for (const std::string& name : options.only)
        if (std::none_of(docSiteEntries().begin(), docSiteEntries().end(),
                         [&](const DocSiteEntry& entry) { return entry.package == name; })) {
            std::fprintf(stderr, "doc_sites_bench: no site %s; the sites:", name.c_str());
            for (const DocSiteEntry& entry : docSiteEntries())
                std::fprintf(stderr, " %s", entry.package.c_str());
            std::fprintf(stderr, "\n");
            return 2;
        }
    if (!fs::exists("/usr/sbin/nginx"))
        return skip("nginx is missing (apt-get install -y nginx)");
    if (!fs::exists("/usr/bin/wget"))
        return skip("wget is missing (apt-get install -y wget)");
    if (!fs::exists(options.crawlPath))
        return skip("gleanery-crawl is missing: " + options.crawlPath);
    // wget2 is optional: without it the run goes on with two clients.
    options.wget2 = options.wget2 && fs::exists("/usr/bin/wget2");

    std::vector<SiteRuns> sites;
    for (const DocSiteEntry& entry : docSiteEntries()) {
        if (!options.only.empty() && !options.only.count(entry.package))
            continue;
        SiteRuns s;
        s.entry = &entry;
        // The start page is tested, not just the folder: a root that exists without it would give
        // every client a single 404.
        for (const std::string& root : entry.roots)
            if (fs::exists(root + entry.start)) {
                s.root = root;
                break;
            }
        // An empty root means no candidate held the start page. Only this site is dropped; the
        // others still run.
        if (s.root.empty()) {
            std::printf("Site %s skipped: its package is not installed (apt-get install -y %s)\n",
                        entry.package.c_str(), entry.package.c_str());
            continue;
        }
        sites.push_back(std::move(s));
    }
    if (sites.empty())
        return skip("none of the documentation packages is installed (scripts/deps.sh installs "
                    "them)");

    bench::ScratchDir scratch("gleanery_doc_sites_");
    const std::string hive = scratch.file("missing.reg"); // the first start's settings
    const fs::path transfer = bench::freshDir(scratch.path() / "transfer");

    // The markup switch may be absent from the gleanery-crawl at hand: its --help tells.
    const std::string helpFile = scratch.file("help.txt");
    // Run under a limit of 10 seconds, so a build that doesn't know --help and hangs can't hold up
    // the bench.
    bench::runProcess({options.crawlPath, "--help"}, helpFile, {}, 10);
    const std::string help = fileText(helpFile);
    const bool readMarkup = help.find("--read-markup") != std::string::npos;
    const bool moreTypes = help.find("--more-types") != std::string::npos;

    const std::string depth = std::to_string(options.depth);
    // The order matters: reportSite takes index 1 as wget, and the index also names each client's
    // output files.
    std::vector<Client> clients;
    clients.push_back(
        {"gleanery-crawl",
         [&](const std::string& start, const fs::path& into) {
             std::vector<std::string> args{
                 options.crawlPath, "--registry",  hive,         "--depth",         depth,
                 "--incoming",      into.string(), "--transfer", transfer.string(), "--yes"};
             // Passed only when --help lists it, so that an older build given with --crawl is not
             // handed a switch it doesn't know.
             if (moreTypes)
                 args.push_back("--more-types");
             if (readMarkup)
                 args.push_back("--read-markup");
             args.push_back(start);
             return args;
         },
         true});
    auto wgetLike = [&](const std::string& program) {
        // `program` is captured by value because it is the outer lambda's parameter and is gone
        // once that returns; `depth` is a local of main and can be held by reference. robots=off
        // keeps wget from asking for /robots.txt, a request that would otherwise count in its
        // figures.
        return [&, program](const std::string& start, const fs::path& into) {
            return std::vector<std::string>{
                program, "-q",          "-r",         "-l", depth,
                "-np",   "-e",          "robots=off", "-A", "jpg,jpeg,jpe,gif,png",
                "-P",    into.string(), start};
        };
    };
    clients.push_back({"wget -r", wgetLike("wget"), false});
    if (options.wget2)
        clients.push_back({"wget2 -r", wgetLike("wget2"), false});

    std::vector<DocServer::Site> served;
    std::set<int> ports;
    for (SiteRuns& s : sites) {
        // A port is free only at the moment of asking, and nothing holds it until nginx starts, so
        // the same number can come back for the next site. Asking again until the set accepts it
        // keeps the sites on different ports.
        do
            s.port = freeLoopbackPort();
        while (!ports.insert(s.port).second);
        served.push_back({s.root, s.port});
        s.runs.resize(clients.size());
    }
    // Built once for all sites and rounds. Its constructor discards the log lines of the start, so
    // the first takeRequests() below begins with the first client.
    DocServer server(scratch.path() / "nginx", served);

    std::printf("gleanery-crawl: %s\n  mode: %s; \"Also collect .jpeg and .png\" %s\n",
                options.crawlPath.c_str(),
                readMarkup ? "--read-markup (pages read as markup)"
                           : "the text scan (this gleanery-crawl has no --read-markup)",
                moreTypes ? "on (--more-types)" : "not offered by this gleanery-crawl");
    std::printf("Depth %d, %d round(s) in turns; clients: ", options.depth, options.rounds);
    for (const Client& c : clients)
        std::printf("%s%s", c.name.c_str(), &c == &clients.back() ? "\n" : ", ");
    // The runs can take minutes; the flush shows the heading at once even when stdout is a pipe or
    // a file.
    std::fflush(stdout);

    for (SiteRuns& s : sites) {
        const std::string start = "http://127.0.0.1:" + std::to_string(s.port) + s.entry->start;
        for (int round = 0; round < options.rounds; ++round) {
            // The clients take turns within a round, rather than one doing all its rounds first,
            // so a slow spell of the machine or a cold file cache touches them more evenly.
            for (std::size_t c = 0; c < clients.size(); ++c) {
                // Looked at between runs. 130 is the shell's usual status for a program ended by
                // Ctrl-C (128 + signal 2).
                if (nginxInterrupted())
                    return 130;
                const std::string slug = "client" + std::to_string(c);
                // Emptied before each run: pictures left from the previous round would otherwise
                // be counted by survey() as this one's.
                const fs::path into = bench::freshDir(scratch.path() / ("out_" + slug));
                Run run;
                run.output = scratch.file("output_" + slug + ".txt");
                run.process = bench::runProcess(clients[c].command(start, into), run.output, {},
                                                options.limit);
                // Must come after the process has ended and before the next one starts: the log
                // lines carry no client name, so a run's requests are known only as those added
                // since the last call. The wait inside it falls outside the measured time.
                run.requests = server.takeRequests();
                survey(into, run);
                run.notAPage = logLinesWith(run.output, "Not a page: ");
                std::printf("  %s round %d %-15s %6zu requests %5zu pictures %7.2f s%s\n",
                            s.entry->package.c_str(), round + 1, clients[c].name.c_str(),
                            run.requests.size(), run.pictures.size(), run.process.wall,
                            run.process.stopped ? " (stopped at the time limit)" : "");
                std::fflush(stdout);
                // Only the last round is kept, the one the report's details are about. It has to
                // happen here, while `into` and the output file still hold this run.
                if (!options.keep.empty() && round + 1 == options.rounds)
                    keepRun(fs::path(options.keep) / s.entry->package / slug, run, into);
                // Last, since the move empties `run`, which the lines above still read.
                s.runs[c].push_back(std::move(run));
            }
        }
    }
    // The report needs only the stored runs and the installed folders, so nginx can go first.
    server.stop();

    std::printf(
        "\nThe targets (gleanery-crawl against wget -r): requests at most 1.1x, leaving out "
        "the stylesheets and the pictures only they name; no 404 wget does not get; every "
        "picture wget saves; every picture the stylesheets of the walked pages name; bytes "
        "at most 1.1x on the same terms.\n");
    for (const SiteRuns& s : sites)
        reportSite(s, clients, options.depth);
    std::printf("\ngleanery-crawl ran %s. A report: the exit status is 0 whether the targets "
                "pass or not.\n",
                readMarkup ? "with --read-markup" : "without --read-markup (not offered)");
    return 0;
}
