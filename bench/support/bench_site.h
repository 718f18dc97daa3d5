// The site the benchmark crawls, written out as files for nginx: a tree of pages in which page
// n links pages n*17+1 .. n*17+17 below 300 (1 + 17 + 282 pages on three levels) and shows three
// small JPEG pictures of its own, 900 in all. The same shape as the crawl benchmark's site.
#pragma once

#include <filesystem>
#include <string>

struct BenchSite {
    int pages = 300;
    int fanout = 17;
    int pictures = 3; // per page

    int pictureCount() const { return pages * pictures; }
    // 200 pages (fanout 14, three levels) of five pictures each: 1,000 pictures.
    static BenchSite thousandPictures() { return BenchSite{200, 14, 5}; }
    // Writes the site under root: /p/<n>.html and /p/i<n>_<k>.jpg.
    void write(const std::filesystem::path& root) const;
    // The start page's address on a server at port.
    static std::string startUrl(int port);
    // The site's pictures a tool saved under dir (its folders included).
    static long picturesIn(const std::filesystem::path& dir);

private:
    std::string pageText(int n) const;
};
