/*
 * Builds a synthetic documentation site on disk for the benchmark and keeps a model of it in
 * memory, so that what a tool fetched can be compared with what is there. The constructor makes
 * the pictures with ImageMagick, then writes the pages through PageWriter, which records the
 * address of a link or picture as it puts the tag into the HTML. Those addresses stay as spelled
 * in the markup; resolve() turns them into server paths by looking in pages_, folders_ and
 * pictures_, so its answers are complete once all three are filled. reachedAt() walks the same
 * model breadth first to tell what a crawl of a given depth should find, while pageOf() and
 * pictureWithSha() map a request or a file's hash back to the model.
 */
#include "doc_site.h"

#include "bench_support.h"

#include <QCryptographicHash>
#include <QFile>

#include <cstdlib>
#include <deque>
#include <fstream>

namespace fs = std::filesystem;

namespace {
// The order matters as well as the names: a section's position picks its link spelling on the
// start page, its figures and its full-size and lazy pictures. "tutorial", "guide" and "reference"
// are also tested by name in writePages().
const std::vector<std::string> kSections = {"install", "tutorial", "guide", "reference",
                                            "api",     "howto",    "faq",   "changes"};
constexpr int kChapters = 8;
const std::vector<std::string> kParts = {"part-a", "part-b", "part-c"};
// Must stay at least kChapters, since chapter k links to page k of part-b. The figure numbering on
// the part pages has this count written out as 12, and as 36 for the three parts together, so a
// change here has to be made there too.
constexpr int kPartPages = 12;
constexpr int kSteps = 8;
constexpr int kFigures = 10;

// Pads to two digits: 3 gives "03", 12 stays "12". File names and the links to them both go
// through here, so they agree.
std::string two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// The shared figures alternate JPEG and GIF: fig-01.jpg, fig-02.gif, ...
std::string figure(int n) {
    return "fig-" + two(n) + (n % 2 ? ".jpg" : ".gif");
}

// Expects a path that starts with a slash, as the scan begins at index 1. Walks the segments with
// a stack: "/doc/guide/../api/" keeps doc, drops guide and gives "/doc/api/". A ".." with nothing
// left to drop is ignored, so a path cannot climb above the root.
std::string removeDotSegments(const std::string& path) {
    std::vector<std::string> kept;
    std::size_t from = 1;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        const std::string segment =
            path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        const bool last = slash == std::string::npos;
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
            // A final ".." or "." names a folder, so an empty segment is kept to leave the
            // trailing slash: "/doc/guide/.." becomes "/doc/", which resolve() then completes with
            // index.html.
            if (last)
                kept.emplace_back();
        } else if (segment == ".") {
            if (last)
                kept.emplace_back();
        } else {
            kept.push_back(segment);
        }
        if (last)
            break;
        from = slash + 1;
    }
    std::string out;
    for (const std::string& s : kept)
        out += "/" + s;
    return out.empty() ? "/" : out;
}

// Lowercase hex digest of the file's bytes, or an empty string when the file cannot be opened;
// writePictures() takes the empty string to mean that the picture was not made.
std::string sha256Of(const fs::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&in);
    return hash.result().toHex().toStdString();
}
} // namespace

// One page as it is written: its text, and the model of its links and pictures beside it.
class PageWriter {
public:
    // `path` on the server; `up` leads from its folder back to /doc/ ("", "../", "../../").
    PageWriter(std::string path, std::string up, const std::string& title)
        : path_(std::move(path)), up_(std::move(up)) {
        // The path and prefix parameters have been moved from by now, so the body uses path_ and
        // up_. The prefix goes before the shared links, which lets one navigation bar serve pages
        // at different depths; the error page passes "/doc/" instead of a relative prefix.
        html_ = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                title + " &mdash; Gleanery Docs</title>\n";
        html_ +=
            "<link rel=\"stylesheet\" href=\"" + up_ + "_static/style.css\" type=\"text/css\">\n";
        // The stylesheet counts as a link because a crawler sees its href. It is neither a page
        // nor a picture in the model, so resolve() returns nothing for it.
        page_.links.push_back(up_ + "_static/style.css");
        html_ += "</head>\n<body>\n<div class=\"header\">";
        a(up_ + "index.html", "");
        img(up_ + "_static/logo.gif", "Gleanery Docs");
        html_ += "</div>\n<div class=\"nav\"><ul>\n";
        li(up_ + "index.html", "Home");
        for (const std::string& s : kSections)
            li(up_ + s + "/index.html", s);
        li(up_ + "genindex.html", "Index");
        li(up_ + "search.html", "Search");
        html_ += "</ul></div>\n<div class=\"body\">\n<h1 id=\"top\">" + title + "</h1>\n";
    }

    void text(const std::string& t) { html_ += t; }
    // Records the address exactly as it stands in the HTML, with "&amp;", fragment and dot
    // segments; resolve() does the decoding. Links should be written through here or li(), because
    // text() adds markup without touching the model.
    void a(const std::string& href, const std::string& label) {
        html_ += "<a class=\"reference\" href=\"" + href + "\">" + label + "</a>";
        page_.links.push_back(href);
    }
    void li(const std::string& href, const std::string& label) {
        html_ += "<li>";
        a(href, label);
        html_ += "</li>\n";
    }
    void img(const std::string& src, const std::string& alt = "figure") {
        html_ += "<img src=\"" + src + "\" alt=\"" + alt + "\">";
        page_.pictures.push_back(src);
    }
    // Both addresses go into variants, not pictures, so the model keeps images offered through
    // srcset or lazy loading apart from those of a plain img tag.
    void imgSrcset(const std::string& src, const std::string& large) {
        html_ += "<img src=\"" + src + "\" srcset=\"" + large + " 2x\" alt=\"figure\">";
        page_.variants.push_back(src);
        page_.variants.push_back(large);
    }
    void imgLazy(const std::string& dataSrc, const std::string& placeholder) {
        html_ += "<img class=\"lazy\" data-src=\"" + dataSrc + "\" src=\"" + placeholder +
                 "\" alt=\"figure\">";
        page_.variants.push_back(dataSrc);
        page_.variants.push_back(placeholder);
    }
    // A local table of contents: "#s-N" links, then the headings with their header links, the
    // way documentation generators write them, and a link to the page itself.
    void contents(const std::string& self, int headings) {
        // The link to the next section wraps round: with 5 headings, section 4 points to s-5 and
        // section 5 to s-1 (5 % 5 + 1). All the links made here lead back to the same page once
        // the fragment is cut, so they add addresses to parse but no new page.
        html_ += "<div class=\"toc\"><ul>\n";
        for (int h = 1; h <= headings; ++h)
            li("#s-" + std::to_string(h), "Section " + std::to_string(h));
        html_ += "</ul></div>\n";
        for (int h = 1; h <= headings; ++h) {
            html_ += "<h2 id=\"s-" + std::to_string(h) + "\">Section " + std::to_string(h);
            a("#s-" + std::to_string(h), "&para;");
            html_ += "</h2>\n<p>Text of section " + std::to_string(h) + ". See ";
            a(self + "#s-" + std::to_string(h % headings + 1), "the next section");
            html_ += ".</p>\n";
        }
        a(self, "Permalink to this page");
        a("#", "Back to top");
        html_ += "\n";
    }

    const std::string& path() const { return path_; }
    // The section's sidebar: its chapters and parts, from `toSection` ("" in the section's
    // folder, "../" in a part's).
    void sidebar(const std::string& toSection) {
        // Needs a section that has the chapters and parts listed here. The tutorial has neither,
        // and its pages are written without a sidebar.
        html_ += "<div class=\"sidebar\"><ul>\n";
        li(toSection + "index.html", "Overview");
        for (int k = 1; k <= kChapters; ++k)
            li(toSection + "topic-" + two(k) + ".html", "Topic " + two(k));
        for (const std::string& part : kParts)
            li(toSection + part + "/index.html", part);
        html_ += "</ul></div>\n";
    }

    // Body text up to about `kib` KiB in all, words only, as a page's prose is.
    std::string finish(int kib) {
        const std::string paragraph =
            "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
            "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
            "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>\n";
        // A paragraph is added while the text stays below the limit, so padding stops less than
        // one paragraph short of it and the footer comes on top. A page already longer than the
        // limit gets no padding and is not cut.
        while (html_.size() + paragraph.size() < static_cast<std::size_t>(kib) * 1024)
            html_ += paragraph;
        html_ += "\n</div>\n<div class=\"footer\">";
        // This adds one more link to the model, so model() has to be read after finish(). The
        // method also closes the document, so it is meant to be called once per page.
        a(up_ + "index.html#contents", "Contents");
        html_ += "</div>\n</body>\n</html>\n";
        return html_;
    }
    DocSite::Page model() const { return page_; }

private:
    std::string path_;
    std::string up_;
    std::string html_;
    DocSite::Page page_;
};

DocSite::DocSite(const fs::path& root, int pageKiB, const std::string& offsite)
    : pageKiB_(pageKiB), offsite_(offsite) {
    // Pictures come first: making the logo creates doc/_static, where writePages() puts the
    // stylesheet without creating the folder itself. The count below needs both, as resolve()
    // looks up pages, folders and pictures.
    writePictures(root);
    writePages(root);
    // Every tag's count, for the benchmark's list of what each tool missed.
    for (const auto& [path, page] : pages_) {
        for (const auto* values : {&page.pictures, &page.variants, &page.links}) {
            for (const std::string& value : *values) {
                const std::string to = resolve(path, value);
                // A value that resolves to nothing gives an empty string, which equals no
                // picture's path, so links to removed files add to no count.
                for (Picture& p : pictures_)
                    p.references += p.path == to;
            }
        }
    }
}

void DocSite::writePictures(const fs::path& root) {
    struct Made {
        std::string path;
        Reach reach;
        int width, height;
        // Under the site's folder by its path, the other site's under offsiteFolder().
        fs::path file(const fs::path& root, const std::string& offsite) const {
            // Cuts the other site's address and the slash after it, so the badge is stored as
            // project/badge.gif under that site's folder. For the site itself only the leading
            // slash goes; with it, the path would count as absolute and replace root.
            return reach == Reach::offsite ? offsiteFolder(root) / path.substr(offsite.size() + 1)
                                           : root / path.substr(1);
        }
    };
    std::vector<Made> made = {
        {"/doc/_static/logo.gif", Reach::plain, 120, 40},
        {"/doc/_static/404.gif", Reach::errorPage, 200, 150},
        {offsite_ + "/project/badge.gif", Reach::offsite, 90, 20},
        {"/doc/_static/placeholder.gif", Reach::variant, 16, 16},
        {"/doc/images/fig-04@2x.gif", Reach::variant, 400, 300},
        {"/doc/images/lazy-01.jpg", Reach::variant, 320, 200},
        {"/doc/images/lazy-02.jpg", Reach::variant, 300, 220},
        {"/doc/images/full-01.jpg", Reach::plain, 640, 480},
        {"/doc/images/full-02.jpg", Reach::plain, 600, 400},
        // Named as the logo is, in another folder, with other bytes.
        {"/doc/reference/img/logo.gif", Reach::plain, 90, 30},
        {"/doc/reference/img/internals.gif", Reach::plain, 240, 160},
    };
    for (int n = 1; n <= kFigures; ++n)
        made.push_back({"/doc/images/" + figure(n), Reach::plain, 160 + 8 * n, 120 + 4 * n});
    for (const std::string& s : kSections)
        made.push_back({"/doc/" + s + "/img/" + s + ".jpg", Reach::plain, 180, 100});
    for (int k = 1; k <= kSteps; ++k)
        made.push_back({"/doc/tutorial/img/step-" + two(k) + ".jpg", Reach::plain, 150, 110});

    // One shell for all of them: a few dozen convert runs.
    std::string script = "set -e\n";
    // A seed of its own keeps pictures of equal size different: internals.gif and fig-10.gif are
    // both 240 by 160 GIFs, but are made with seeds 11 and 21.
    int seed = 1;
    for (const Made& m : made) {
        const fs::path file = m.file(root, offsite_);
        fs::create_directories(file.parent_path());
        script += "convert -seed " + std::to_string(seed++) + " -size " + std::to_string(m.width) +
                  "x" + std::to_string(m.height) + " plasma:fractal -quality 85 '" + file.string() +
                  "'\n";
    }
    const fs::path scriptFile = root / "make_pictures.sh";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the shell reads it.
    std::ofstream(scriptFile) << script;
    // With "set -e" the first convert that fails ends the script with a nonzero status, so a
    // single bad picture is enough to stop here.
    if (std::system(("sh '" + scriptFile.string() + "' 2>/dev/null").c_str()) != 0)
        bench::die("ImageMagick's convert could not make the pictures (scripts/deps.sh)",
                   scriptFile.string());
    fs::remove(scriptFile);
    std::set<std::string> seen;
    for (const Made& m : made) {
        Picture p;
        p.path = m.path;
        p.reach = m.reach;
        p.sha256 = sha256Of(m.file(root, offsite_));
        // Hashes must be unique because pictureWithSha() identifies a downloaded file by its
        // content alone; with two equal pictures it could not tell which one was fetched.
        if (p.sha256.empty() || !seen.insert(p.sha256).second)
            bench::die("a picture is missing or the same as another", m.path);
        pictures_.push_back(p);
    }
}

// The path must start with a slash: the first character is dropped to place the file under root,
// and the folder loop ends when cutting at the last slash leaves nothing.
void DocSite::addPage(const fs::path& root, const std::string& path, const std::string& html,
                      Page page) {
    const fs::path file = root / path.substr(1);
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << html;
    if (!out)
        bench::die("cannot write the site", file.string());
    pages_[path] = std::move(page);
    // Enters each folder above the page: /doc/guide/part-a/index.html adds /doc/guide/part-a,
    // /doc/guide and /doc. resolve() uses the set to recognise a folder address written without
    // its final slash.
    for (std::string folder = path.substr(0, path.rfind('/')); !folder.empty();
         folder = folder.substr(0, folder.rfind('/')))
        folders_.insert(folder);
}

// With the constants above this adds 351 pages: 48 for each of the seven ordinary sections (an
// index, 8 chapters, 3 parts of 13), 9 for the tutorial, and the start page, index, search, error
// page and two internals pages.
void DocSite::writePages(const fs::path& root) {
    auto add = [&](PageWriter& w) {
        // The HTML is finished in a statement of its own because the order in which arguments are
        // evaluated is not fixed, and model() has to come after the footer link is added.
        const std::string html = w.finish(pageKiB_);
        addPage(root, w.path(), html, w.model());
    };
    { std::ofstream(root / "doc/_static/style.css") << "body { font-family: sans-serif; }\n"; }

    // The start page: the contents, some chapters straight away, two figures.
    {
        PageWriter w("/doc/index.html", "", "Gleanery documentation");
        w.text("<h2 id=\"contents\">Contents</h2>\n<ul>\n");
        // The position modulo 4 picks the spelling: install/index.html, tutorial/,
        // ./guide/index.html, ./reference/, then the same again. Each resolves to the page the
        // navigation bar already links to, so a crawler that compares raw addresses would fetch it
        // twice.
        for (std::size_t i = 0; i < kSections.size(); ++i) {
            const std::string& s = kSections[i];
            // The section as its index page, its folder, and "./" in front of either.
            const char* forms[] = {"/index.html", "/", "/index.html", "/"};
            w.li((i % 4 >= 2 ? "./" : "") + s + forms[i % 4], s);
            if (s != "tutorial")
                w.li(s + "/topic-01.html#s-1", s + ": first steps");
        }
        w.text("</ul>\n");
        w.img("images/" + figure(1));
        w.img("./images/" + figure(2));
        // Off the site: the project's forge and its build badge.
        w.a(offsite_ + "/project/", "Source");
        w.img(offsite_ + "/project/badge.gif", "build status");
        add(w);
    }
    // The general index: letters by query (with &amp;), many links into chapters by fragment.
    {
        PageWriter w("/doc/genindex.html", "", "Index");
        // In the model these four addresses are the index page itself, as resolve() drops the
        // query; a tool that treats queries as separate pages requests it again for each letter.
        for (const char* letter : {"A", "B", "C", "D"})
            w.li(std::string("genindex.html?letter=") + letter + "&amp;lang=en", letter);
        for (std::size_t i = 0; i < kSections.size(); ++i) {
            if (kSections[i] == "tutorial")
                continue;
            // Takes chapters 1, 4 and 7 with fragments s-2, s-1 and s-4, all within the five
            // headings a chapter has.
            for (int k = 1; k <= kChapters; k += 3)
                w.li(kSections[i] + "/topic-" + two(k) + ".html#s-" + std::to_string(k % 4 + 1),
                     "term");
        }
        add(w);
    }
    {
        PageWriter w("/doc/search.html", "", "Search");
        w.a("search.html?q=&amp;check_keywords=yes&amp;area=default", "Search again");
        add(w);
    }
    // The 404 page nginx sends for everything missing: links from the root, since it is
    // served at any address, and a picture of its own.
    {
        PageWriter w(errorPagePath(), "/doc/", "Page not found");
        w.img("/doc/_static/404.gif", "not found");
        add(w);
    }

    for (std::size_t si = 0; si < kSections.size(); ++si) {
        const std::string& s = kSections[si];
        const std::string dir = "/doc/" + s + "/";
        const std::string sectionPicture = "img/" + s + ".jpg";
        if (s == "tutorial") {
            // A chain: each step is one link further from the start.
            PageWriter w(dir + "index.html", "../", "Tutorial");
            w.a("./", "Tutorial");
            w.img(sectionPicture);
            w.a("step-01.html", "Start the tutorial");
            add(w);
            for (int k = 1; k <= kSteps; ++k) {
                // The tutorial's index is one link from the start, so step k is k + 1 links away
                // and step-08 is 9. Its picture therefore needs a depth of 10 in reachedAt().
                PageWriter step(dir + "step-" + two(k) + ".html", "../", "Step " + two(k));
                step.a("./", "Tutorial");
                step.contents("step-" + two(k) + ".html", 3);
                step.img("img/step-" + two(k) + ".jpg");
                if (k > 1)
                    step.a("step-" + two(k - 1) + ".html", "Previous");
                if (k < kSteps)
                    step.a("./step-" + two(k + 1) + ".html#s-1", "Next");
                if (k == 3)
                    step.a("../reference/internals.html#how", "How it works inside");
                add(step);
            }
            continue;
        }
        // The section two places on, wrapping at the end, or three places on where that would be
        // the tutorial, which has no topic pages to link to. So "changes" (position 7) skips the
        // tutorial at position 1 and gets "guide".
        const std::string other = kSections[(si + 2) % kSections.size()] == "tutorial"
                                      ? kSections[(si + 3) % kSections.size()]
                                      : kSections[(si + 2) % kSections.size()];

        // The section's index: its chapters, its parts by three spellings.
        {
            PageWriter w(dir + "index.html", "../", s);
            w.a("./", s);
            w.sidebar("");
            w.img(offsite_ + "/project/badge.gif", "build status");
            w.text("<ul>\n");
            for (int k = 1; k <= kChapters; ++k)
                w.li(k % 2 ? "topic-" + two(k) + ".html" : "./topic-" + two(k) + ".html#s-1",
                     "Topic " + two(k));
            w.li("./part-a/index.html", "Part A");
            w.li("part-b/", "Part B");
            w.li("./part-c/", "Part C");
            w.text("</ul>\n");
            w.img(sectionPicture);
            if (s == "reference")
                w.a("internals.html", "Internals");
            add(w);
        }
        for (int k = 1; k <= kChapters; ++k) {
            const std::string self = "topic-" + two(k) + ".html";
            PageWriter w(dir + self, "../", s + " topic " + two(k));
            w.a("./", s);
            w.sidebar("");
            w.contents(self, 5);
            // Stays within 1 to kFigures and shifts from section to section: chapter 1 of install
            // gets (0 + 1) % 10 + 1 = 2, chapter 4 of guide (16 + 4) % 10 + 1 = 1.
            const int fig = static_cast<int>(si * kChapters + k) % kFigures + 1;
            w.img("../images/" + figure(fig));
            if (k % 3 == 0)
                w.img("./" + sectionPicture);
            else if (k % 3 == 1)
                w.img(sectionPicture + "#top");
            switch (k) {
            case 1:
                w.a("../search.html?q=" + s + "&amp;check_keywords=yes", "Search this");
                break;
            case 2:
                // A thumbnail that links to the full size.
                if (si % 2 == 0) {
                    w.a("../images/full-01.jpg", "");
                    w.img("../images/" + figure(1));
                } else {
                    w.a("../images/full-02.jpg#zoom", "");
                    w.img("../images/" + figure(2), "thumbnail");
                }
                break;
            case 4:
                if (s == "guide")
                    w.imgSrcset("../images/" + figure(4), "../images/fig-04@2x.gif");
                break;
            // The real picture is named only in data-src; src holds the placeholder. A tool that
            // reads src alone gets placeholder.gif and misses lazy-01 or lazy-02.
            case 5:
                w.imgLazy(si % 2 ? "../images/lazy-01.jpg" : "../images/lazy-02.jpg",
                          "../_static/placeholder.gif");
                break;
            case 6:
                // Gone from the site: a page and a picture.
                w.a("topic-99.html", "Old topic");
                w.img("img/diagram-old.gif");
                w.img("../images/removed.jpg");
                break;
            case 7:
                // A folder without its slash: nginx redirects to the folder.
                w.a("../" + other, other);
                break;
            default:
                break;
            }
            // Previous and Next chain the chapters together, with the section's index before the
            // first and part-a after the last, so the ends do not point at missing pages.
            w.a(k == 1 ? "./index.html" : "topic-" + two(k - 1) + ".html", "Previous");
            w.a(k == kChapters ? "./part-a/index.html" : "topic-" + two(k + 1) + ".html", "Next");
            w.a("part-b/page-" + two(k) + ".html#details", "Details");
            w.a("../" + other + "/topic-" + two(k) + ".html#s-2", "See also");
            w.a("../genindex.html#" + std::string(1, static_cast<char>('A' + k)), "Index");
            w.a(offsite_ + "/project/edit/" + s + "/topic-" + two(k) + ".html",
                "Edit on the forge");
            add(w);
        }
        for (std::size_t pi = 0; pi < kParts.size(); ++pi) {
            const std::string pdir = dir + kParts[pi] + "/";
            {
                PageWriter w(pdir + "index.html", "../../", s + " " + kParts[pi]);
                w.a("../", s);
                w.sidebar("../");
                w.a("./", kParts[pi]);
                w.text("<ul>\n");
                // The spelling goes by p % 3: ./page-01.html, page-02.html#intro, page-03.html,
                // then round again.
                for (int p = 1; p <= kPartPages; ++p) {
                    const char* forms[] = {"page-", "./page-", "page-"};
                    w.li(forms[p % 3] + two(p) + ".html" + (p % 3 == 2 ? "#intro" : ""),
                         "Page " + two(p));
                }
                w.text("</ul>\n");
                if (pi == 0)
                    w.img("../" + sectionPicture);
                w.a("../../index.html", "Home");
                add(w);
            }
            for (int p = 1; p <= kPartPages; ++p) {
                const std::string self = "page-" + two(p) + ".html";
                PageWriter w(pdir + self, "../../", s + " " + kParts[pi] + " page " + two(p));
                w.a("../", s);
                w.a("index.html", kParts[pi]);
                w.sidebar("../");
                w.contents(self, 4);
                // Numbers the part pages across the whole site, 36 to a section and 12 to a part.
                // Even numbers get a figure, and half the number picks both figure and spelling: n
                // = 2 gives ../../images/fig-02.gif#1 and n = 4 gives /doc/images/fig-03.jpg.
                const int n = static_cast<int>(si * 36 + pi * 12) + p;
                if (n % 2 == 0) {
                    const std::string fig = figure(n / 2 % kFigures + 1);
                    // Three spellings of the same folder: "../../", with a fragment, from the
                    // root.
                    const std::string forms[] = {
                        "../../images/" + fig, "../../images/" + fig + "#1", "/doc/images/" + fig};
                    w.img(forms[n / 2 % 3]);
                }
                if (p == 5)
                    w.img("../img/" + s + ".jpg");
                if (p > 1)
                    w.a("page-" + two(p - 1) + ".html", "Previous");
                if (p < kPartPages)
                    w.a("./page-" + two(p + 1) + ".html", "Next");
                w.a("../../genindex.html#P", "Index");
                // No page is written at this address, so the link is one of the site's dead ones
                // and resolve() returns nothing for it.
                if (p == 9)
                    w.a("../../" + s + "/old/index.html", "Old part");
                add(w);
            }
        }
    }
    // Two links from the start by the reference section, five by the tutorial; the page only
    // it leads to has a picture of its own.
    {
        // The shortest way in is start, reference index, internals, then the detail page at
        // distance 3. As a page is read only below the depth limit, img/logo.gif needs a depth of
        // 3 and img/internals.gif a depth of 4.
        PageWriter w("/doc/reference/internals.html", "../", "Internals");
        w.a("./", "reference");
        w.contents("internals.html", 3);
        w.a("internals-detail.html#top", "Details");
        w.img("img/logo.gif", "reference");
        add(w);
        PageWriter d("/doc/reference/internals-detail.html", "../", "Internals in detail");
        d.a("internals.html", "Internals");
        d.img("img/internals.gif");
        add(d);
    }
}

// Turns an address as written on page `from` into the path of an existing page or picture, or an
// empty string. From /doc/guide/topic-01.html, "../api" becomes /doc/api, is found among the
// folders and ends as /doc/api/index.html. A value that starts with a scheme is joined like a
// relative one and matches nothing.
std::string DocSite::resolve(const std::string& from, const std::string& value) const {
    std::string v;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value.compare(i, 5, "&amp;") == 0) {
            v += '&';
            // Four here and one from the loop step over the five characters of the entity.
            i += 4;
        } else {
            v += value[i];
        }
    }
    v = v.substr(0, v.find('#'));
    v = v.substr(0, v.find('?'));
    std::string path;
    // Nothing is left of a bare "#top" or a bare query, and such an address means the page it
    // stands on.
    if (v.empty())
        path = from;
    else if (v[0] == '/')
        path = v;
    else
        path = from.substr(0, from.rfind('/') + 1) + v;
    path = removeDotSegments(path);
    if (path.back() == '/')
        path += "index.html";
    else if (folders_.count(path))
        path += "/index.html";
    if (pages_.count(path))
        return path;
    for (const Picture& p : pictures_)
        if (p.path == path)
            return path;
    return {};
}

// For a request's target rather than a link: it must be absolute, only the query is cut, and dot
// segments are not resolved. "/doc/guide/?x" gives /doc/guide/index.html, while "/doc/guide" gives
// an empty string, since without its slash it is not a page.
std::string DocSite::pageOf(const std::string& target) const {
    std::string path = target.substr(0, target.find('?'));
    if (path.empty() || path[0] != '/')
        return {};
    if (path.back() == '/')
        path += "index.html";
    return pages_.count(path) ? path : std::string();
}

// Returns null when no picture has this hash. The pointer refers to an element of pictures_, so it
// lives no longer than this object.
const DocSite::Picture* DocSite::pictureWithSha(const std::string& sha) const {
    for (const Picture& p : pictures_)
        if (p.sha256 == sha)
            return &p;
    return nullptr;
}

// What a crawl from the start page finds when it reads pages fewer than `depth` links away. Depth
// 1 reads the start page alone and depth 0 nothing. Pages at the limit are left out of the result,
// and their pictures with them.
DocSite::Reached DocSite::reachedAt(int depth) const {
    Reached reached;
    // Doubles as the set of pages already queued. Pages leave the queue in order of distance, so
    // the first distance stored is the shortest and is never changed.
    std::map<std::string, int> distance{{startPath(), 0}};
    std::deque<std::string> queue{startPath()};
    auto isPicture = [&](const std::string& path) {
        for (const Picture& p : pictures_)
            if (p.path == path)
                return true;
        return false;
    };
    while (!queue.empty()) {
        const std::string path = queue.front();
        queue.pop_front();
        const int d = distance[path];
        if (d >= depth)
            continue; // a leaf: not read
        reached.pages.insert(path);
        const Page& page = pages_.at(path);
        for (const auto* values : {&page.pictures, &page.variants}) {
            for (const std::string& value : *values) {
                const std::string to = resolve(path, value);
                if (!to.empty())
                    reached.pictures.insert(to);
            }
        }
        // A link may lead straight to a picture, as the full-size ones do; it counts as found on
        // the page that links to it and uses up no further level. Dead links resolve to nothing,
        // so they do not bring in the error page or its picture.
        for (const std::string& value : page.links) {
            const std::string to = resolve(path, value);
            if (to.empty())
                continue;
            if (isPicture(to))
                reached.pictures.insert(to);
            else if (pages_.count(to) && !distance.count(to)) {
                distance[to] = d + 1;
                queue.push_back(to);
            }
        }
    }
    return reached;
}
