// The site the walk benchmark crawls: a documentation site of about 350 pages written out as
// files for nginx, shaped as such sites are. Every page has a stylesheet, the logo and a nav bar
// (the start page, every section, the index, the search page); chapters carry a table of
// contents of "#section" links, header links and links to themselves; breadcrumbs go to "./" and
// "../"; a sidebar lists the section's chapters and parts; nested folders reach shared figures with
// "../../images/"; pictures appear with a fragment ("fig.gif#1"), through "./img/", root-relative,
// behind a thumbnail link to the full size, with srcset and with data-src; queries carry "&amp;";
// some links and pictures are missing (nginx answers them with the site's own 404 page, nav bar and
// picture included); one folder link lacks its slash (nginx redirects); links and a build badge
// point off the site. A tutorial is a chain of steps, each a link further from the start than the
// one before, so the link depth decides which of its pictures are reached; one page is two links
// from the start by one path and five by another.
//
// The site keeps a model of itself: every page's links and pictures as written, resolved the
// way RFC 3986 and HTML resolve them. From it comes what a walk to a link depth should find.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

class DocSite {
public:
    // How a picture is referenced on the site, which decides whether the comparison counts it.
    enum class Reach {
        plain,     // by <IMG SRC> or <A HREF> in a tag of its own somewhere: every tool sees it
        variant,   // only in tags that carry srcset or data-src (their SRC included)
        errorPage, // only on the 404 page, which a walk should not read
        offsite,   // on the other site, which wget does not visit and Gleanery takes pictures from
    };
    struct Picture {
        std::string path; // on the server, "/doc/images/fig-01.jpg"; the address when offsite
        Reach reach = Reach::plain;
        std::string sha256; // of the file's bytes, once written
        int references = 0; // tags that name it across the site
    };

    // Writes pictures (ImageMagick's convert) and pages of about `pageKiB` KiB each under root;
    // stops the benchmark when a picture cannot be made or two come out alike. `offsite` is the
    // address of another site ("http://127.0.0.2:PORT"), which the pages link to and show a build
    // badge from, as documentation sites do; its files go under offsiteFolder().
    DocSite(const std::filesystem::path& root, int pageKiB, const std::string& offsite);

    static std::string startPath() { return "/doc/index.html"; }
    static std::filesystem::path offsiteFolder(const std::filesystem::path& root) {
        return root / "offsite";
    }
    static std::string errorPagePath() { return "/doc/404.html"; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const std::vector<Picture>& pictures() const { return pictures_; }
    // The picture with these bytes, or null.
    const Picture* pictureWithSha(const std::string& sha) const;

    // What a walk that reads pages up to `depth - 1` links from the start (and so fetches the
    // pictures up to `depth` links away) should reach: the pages it reads, and the pictures.
    struct Reached {
        std::set<std::string> pages;
        std::set<std::string> pictures; // paths
    };
    Reached reachedAt(int depth) const;
    // The page a request target names ("/doc/guide/" and "/doc/guide/index.html?x=1" name one),
    // or empty when it names no page of the site.
    std::string pageOf(const std::string& target) const;

private:
    struct Page {
        std::vector<std::string> links;    // HREF values as written
        std::vector<std::string> pictures; // SRC values as written, of tags without variants
        std::vector<std::string> variants; // srcset, data-src and the SRC of such tags
    };
    friend class PageWriter;

    void writePictures(const std::filesystem::path& root);
    void writePages(const std::filesystem::path& root);
    void addPage(const std::filesystem::path& root, const std::string& path,
                 const std::string& html, Page page);
    // Where a value on the page at `from` leads: a page or picture path of the site, the
    // folder's index for a folder, or empty for anything missing.
    std::string resolve(const std::string& from, const std::string& value) const;

    int pageKiB_;
    std::string offsite_;
    std::map<std::string, Page> pages_;
    std::vector<Picture> pictures_;
    std::set<std::string> folders_;
};
