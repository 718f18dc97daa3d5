/*
 * Builds a page in memory as a head, one line repeated and a tail, then writes it to disk in one
 * go. Both public functions make that line from the page's own name, so the links lead back to the
 * page, and pass it to one shared writer.
 */
#include "large_pages.h"

#include "bench_support.h"

#include <fstream>

namespace large_pages {

namespace {
std::string linkLine(const std::string& name, bool upperCase) {
    return upperCase ? "<A HREF=\"" + name + "\">x</A>\n" : "<a href=\"" + name + "\">x</a>\n";
}

std::size_t write(const std::filesystem::path& folder, const std::string& name,
                  const std::string& line, std::size_t count, bool upperCase) {
    const std::string head = upperCase ? "<HTML><BODY>\n" : "<html><body>\n";
    const std::string tail = upperCase ? "</BODY></HTML>\n" : "</body></html>\n";
    std::string text;
    text.reserve(head.size() + count * line.size() + tail.size());
    text += head;
    for (std::size_t i = 0; i < count; ++i)
        text += line;
    text += tail;
    // Binary mode keeps each newline one byte, so the size returned is the file's size.
    std::ofstream out(folder / name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        bench::die("could not write the page", (folder / name).string());
    return text.size();
}
} // namespace

std::size_t writeLinks(const std::filesystem::path& folder, const std::string& name,
                       std::size_t count, bool upperCase) {
    return write(folder, name, linkLine(name, upperCase), count, upperCase);
}

std::size_t writeSelfLinksOfSize(const std::filesystem::path& folder, const std::string& name,
                                 std::size_t bytes) {
    const std::string line = "href=\"" + name + "\"\n";
    // Rounds down, and leaves head and tail out: for "p.html" a line is 14 bytes, so 1000 bytes
    // give 71 links and a file of 1022.
    const std::size_t count = bytes / line.size();
    write(folder, name, line, count, false);
    return count;
}

} // namespace large_pages
