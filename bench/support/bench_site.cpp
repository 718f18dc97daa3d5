/*
 * Builds a static tree of HTML pages and pictures on disk and counts the pictures a crawler saved
 * from it. Writing makes one picture, then for each page number puts down the page text and that
 * page's picture files, all with the same bytes. Links follow from the page number alone, so no
 * tree is held in memory.
 */
#include "bench_site.h"

#include "bench_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {
// A real JPEG (ImageMagick), so the pictures are what a site would serve; a tiny GIF when
// ImageMagick is missing (both crawlers go by the name).
std::string pictureBytes(const fs::path& scratch) {
    const fs::path file = scratch / "picture.jpg";
    const std::string command =
        "convert -size 96x64 gradient:red-blue -quality 85 " + file.string() + " 2>/dev/null";
    std::ifstream in;
    if (std::system(command.c_str()) == 0)
        in.open(file, std::ios::binary);
    // When the command failed, the stream was never opened and this reads nothing, which leads to
    // the GIF below.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    // The length 35 is given because the bytes include zeros; without it the string would end
    // after 7.
    if (bytes.empty())
        bytes = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                            "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                            35);
    return bytes;
}
} // namespace

std::string BenchSite::startUrl(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/p/0.html";
}

long BenchSite::picturesIn(const fs::path& dir) {
    long n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        n += e.is_regular_file() && e.path().extension() == ".jpg";
    return n;
}

std::string BenchSite::pageText(int n) const {
    std::string page = "<HTML><HEAD><TITLE>Page " + std::to_string(n) + "</TITLE></HEAD><BODY>\n";
    for (int k = 0; k < pictures; ++k)
        page += "<IMG SRC=\"i" + std::to_string(n) + "_" + std::to_string(k) +
                ".jpg\" ALT=\"picture\">\n";
    for (int c = 1; c <= fanout; ++c) {
        // With fanout 17, page 17 has children 290 to 306 and links only those below 300; page 18
        // starts at 307 and links none.
        const long child = static_cast<long>(n) * fanout + c;
        if (child < pages)
            page += "<A HREF=\"" + std::to_string(child) + ".html\">page " +
                    std::to_string(child) + "</A><BR>\n";
    }
    page += "</BODY></HTML>\n";
    return page;
}

void BenchSite::write(const fs::path& root) const {
    const fs::path dir = root / "p";
    // Makes root too, which must exist before the picture is drawn there.
    fs::create_directories(dir);
    const std::string picture = pictureBytes(root);
    for (int n = 0; n < pages; ++n) {
        std::ofstream(dir / (std::to_string(n) + ".html"), std::ios::binary) << pageText(n);
        for (int k = 0; k < pictures; ++k) {
            const fs::path file = dir / ("i" + std::to_string(n) + "_" + std::to_string(k) + ".jpg");
            std::ofstream out(file, std::ios::binary);
            out << picture;
            if (!out)
                bench::die("cannot write the site", file.string());
        }
    }
}
