/*
 * Indexes a documentation folder so that requests can be compared with what its own files name.
 * The constructor walks the folder once: tagsOf turns each page into tags whose addresses go
 * through resolve into the sets, then readStylesheet does the same for the stylesheets set aside
 * during the walk. Both kinds of file are keyed by a site path that starts with a slash, which is
 * what lets the maps be joined. The set of pictures named only by stylesheets is worked out last,
 * because it needs every page to have been read. Later queries use these maps and do not parse the
 * files again.
 */
#include "site_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so such a page is still counted but names nothing.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 127 become where char is signed. The length never changes, and callers rely on that to
    // use one offset in both the folded and the original text.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string decoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs two hex digits after the percent sign; otherwise the sign is copied as
        // it stands. In "a%20b" the digits at 2 and 3 become one space, and the loop goes on at
        // "b". The digit test also means stoi cannot throw.
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// "/a/./b/../c" -> "/a/c"; a path that climbs above the root stays at the root, as servers do.
std::string withoutDots(const std::string& path) {
    std::vector<std::string> parts;
    // Skips the leading slash, which the path is expected to have.
    std::size_t at = 1;
    // The comparison includes the size so that a trailing slash yields one last empty part: "/a/"
    // gives "a" and "", which join again as "/a/".
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        const bool last = end == path.size();
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            // A final ".." or "." names a folder, so an empty part is added to keep the slash:
            // "/a/b/.." becomes "/a/", not "/a".
            if (last)
                parts.emplace_back();
        } else if (part == ".") {
            if (last)
                parts.emplace_back();
        } else {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// The few entities a generated page writes inside an attribute.
std::string unescaped(std::string v) {
    for (const auto& [entity, c] : {std::pair<const char*, char>{"&amp;", '&'},
                                    {"&quot;", '"'},
                                    {"&#39;", '\''},
                                    {"&lt;", '<'},
                                    {"&gt;", '>'}}) {
        for (std::size_t at; (at = v.find(entity)) != std::string::npos;)
            v.replace(at, std::string(entity).size(), 1, c);
    }
    return v;
}

// Attribute names are lower case too, and values have their entities replaced. An attribute
// without a value maps to an empty string.
struct Tag {
    std::string name; // lower case
    std::map<std::string, std::string> attributes;
};

// The tags of a page as markup has them: comments and the text of scripts and styles skipped,
// attribute values quoted either way or not.
std::vector<Tag> tagsOf(const std::string& page) {
    std::vector<Tag> tags;
    const std::string folded = lower(page); // where the end of a script or style is searched
    const std::size_t n = page.size();
    std::size_t i = 0;
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    };
    while ((i = page.find('<', i)) != std::string::npos) {
        if (page.compare(i, 4, "<!--") == 0) {
            const std::size_t end = page.find("-->", i + 4);
            // A comment that is never closed swallows the rest of the page.
            i = end == std::string::npos ? n : end + 3;
            continue;
        }
        ++i;
        // End tags, a doctype and a bare "<" in text are passed over here, since no letter follows
        // the bracket.
        if (i >= n || !std::isalpha(static_cast<unsigned char>(page[i])))
            continue;
        Tag tag;
        while (i < n && !isSpace(page[i]) && page[i] != '>' && page[i] != '/')
            tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(page[i++])));
        while (i < n && page[i] != '>') {
            if (isSpace(page[i]) || page[i] == '/') {
                ++i;
                continue;
            }
            std::string name;
            while (i < n && !isSpace(page[i]) && page[i] != '>' && page[i] != '=' && page[i] != '/')
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(page[i++])));
            while (i < n && isSpace(page[i]))
                ++i;
            std::string value;
            if (i < n && page[i] == '=') {
                ++i;
                while (i < n && isSpace(page[i]))
                    ++i;
                if (i < n && (page[i] == '"' || page[i] == '\'')) {
                    const char quote = page[i++];
                    const std::size_t end = page.find(quote, i);
                    // A quoted value may contain ">" or spaces. Without a closing quote it runs to
                    // the end of the page.
                    value = page.substr(i, (end == std::string::npos ? n : end) - i);
                    i = end == std::string::npos ? n : end + 1;
                } else {
                    // A slash does not end an unquoted value, so href=/a/b.html stays whole.
                    while (i < n && !isSpace(page[i]) && page[i] != '>')
                        value += page[i++];
                }
            }
            // A stray "=" gives an empty name and is dropped after being consumed, so the loop
            // still advances. When an attribute is repeated, emplace keeps the first value.
            if (!name.empty())
                tag.attributes.emplace(name, unescaped(value));
        }
        if (tag.name == "script" || tag.name == "style") {
            // Jumps to the end tag, so that a "<" in a script is not read as markup. The search
            // uses the folded copy to find "</SCRIPT>" as well; its offsets fit the page because
            // folding keeps the length.
            const std::size_t end = folded.find("</" + tag.name, i);
            i = end == std::string::npos ? n : end;
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

// url(...) and @import "..." of a stylesheet, comments left out, in text order.
void stylesheetValues(const std::string& text, std::vector<std::string>& urls,
                      std::vector<std::string>& imports) {
    std::string css;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else {
            css += text[i++];
        }
    }
    const std::string folded = lower(css);
    // Reads one value at an offset: up to the matching quote if it is quoted, otherwise up to the
    // stop character with trailing white space removed. It takes the text from css, not from the
    // folded copy, because the case of a path matters.
    auto quotedOrBare = [&](std::size_t at, char stop) {
        while (at < css.size() && std::isspace(static_cast<unsigned char>(css[at])))
            ++at;
        if (at < css.size() && (css[at] == '"' || css[at] == '\'')) {
            const std::size_t end = css.find(css[at], at + 1);
            return css.substr(at + 1, (end == std::string::npos ? css.size() : end) - at - 1);
        }
        const std::size_t end = css.find(stop, at);
        std::string v = css.substr(at, (end == std::string::npos ? css.size() : end) - at);
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
            v.pop_back();
        return v;
    };
    for (std::size_t at = 0; (at = folded.find("url(", at)) != std::string::npos; at += 4) {
        // An address belongs to an import when only white space lies between the nearest "@import"
        // before it and "url(". In "@import url(a.css)" the keyword is at 0, the first non-blank
        // from 7 is at 8, and that is where "url(" starts.
        const std::size_t before = folded.rfind("@import", at);
        const bool imported =
            before != std::string::npos && folded.find_first_not_of(" \t\r\n", before + 7) == at;
        (imported ? imports : urls).push_back(quotedOrBare(at + 4, ')'));
    }
    // Takes only the quoted form, as the url() form was collected by the loop above.
    for (std::size_t at = 0; (at = folded.find("@import", at)) != std::string::npos; at += 7) {
        const std::size_t value = folded.find_first_not_of(" \t\r\n", at + 7);
        if (value != std::string::npos && (css[value] == '"' || css[value] == '\''))
            imports.push_back(quotedOrBare(value, ';'));
    }
}
} // namespace

// The scope must start with a slash, because fileOf drops its first character.
SiteFiles::SiteFiles(const fs::path& root, const std::string& scope) : root_(root) {
    std::error_code ec;
    std::vector<std::string> sheets;
    // With the error code, a folder that cannot be opened gives an empty walk instead of an
    // exception.
    for (auto it = fs::recursive_directory_iterator(
             fileOf(scope), fs::directory_options::follow_directory_symlink, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (!it->is_regular_file(ec))
            continue;
        // Measured from root, not from the scope, so a page under "/en" gets a key such as
        // "/en/a.html", the form resolve returns.
        const std::string path = "/" + fs::relative(it->path(), root).generic_string();
        if (isStylesheet(path)) {
            sheets.push_back(path);
            continue;
        }
        if (!isPage(path))
            continue;
        ++pageCount_;
        for (const Tag& tag : tagsOf(fileText(it->path()))) {
            for (const char* attribute : {"src", "href", "data-src", "srcset"}) {
                const auto found = tag.attributes.find(attribute);
                if (found == tag.attributes.end())
                    continue;
                std::istringstream candidates(found->second);
                std::string value;
                // srcset: "a.png 1x, b.png 2x"; the others are one value, taken whole.
                if (std::string(attribute) == "srcset") {
                    for (std::string item; std::getline(candidates, item, ',');) {
                        // The first word of each item is the address and the rest is its
                        // descriptor; the extraction also skips the blank after a comma.
                        std::istringstream words(item);
                        if (words >> value)
                            pageNamed_.insert(resolve(path, value));
                    }
                } else {
                    // This may insert an empty string for an address off the site. It matches no
                    // picture, since readStylesheet keeps only non-empty paths.
                    pageNamed_.insert(resolve(path, found->second));
                }
            }
            const auto rel = tag.attributes.find("rel");
            const auto href = tag.attributes.find("href");
            // Searching within rel also accepts a list of words such as "alternate stylesheet", in
            // either case.
            if (tag.name == "link" && rel != tag.attributes.end() &&
                lower(rel->second).find("stylesheet") != std::string::npos &&
                href != tag.attributes.end()) {
                const std::string sheet = resolve(path, href->second);
                if (!sheet.empty())
                    pageSheets_[path].insert(sheet);
            }
        }
    }
    for (const std::string& sheet : sheets)
        readStylesheet(sheet);
    for (const auto& [sheet, pictures] : sheetPictures_)
        for (const std::string& picture : pictures) {
            stylesheetPictures_.insert(picture);
            if (!pageNamed_.count(picture))
                onlyInStylesheets_.insert(picture);
        }
}

void SiteFiles::readStylesheet(const std::string& path) {
    std::vector<std::string> urls, imports;
    stylesheetValues(fileText(fileOf(path)), urls, imports);
    // The entry is made even when the sheet names no picture, because stylesheetCount is the size
    // of this map.
    std::set<std::string>& pictures = sheetPictures_[path];
    std::error_code ec;
    for (const std::string& url : urls) {
        const std::string target = resolve(path, url);
        // The empty test has to come first: fileOf takes a substring from 1, which throws on an
        // empty path.
        if (!target.empty() && isPictureName(target) && fs::is_regular_file(fileOf(target), ec))
            pictures.insert(target);
    }
    for (const std::string& import : imports) {
        // Addresses are relative to the stylesheet, not to the page linking it: "../img/x.png" in
        // "/css/a.css" leads to "/img/x.png".
        const std::string target = resolve(path, import);
        if (!target.empty())
            sheetImports_[path].insert(target);
    }
}

std::set<std::string> SiteFiles::stylesheetPicturesOf(const std::string& page) const {
    std::set<std::string> out;
    const auto linked = pageSheets_.find(page);
    if (linked == pageSheets_.end())
        return out;
    std::vector<std::string> todo(linked->second.begin(), linked->second.end());
    std::set<std::string> seen;
    while (!todo.empty()) {
        const std::string sheet = todo.back();
        todo.pop_back();
        // Each sheet is expanded once, so stylesheets that import each other do not loop forever.
        if (!seen.insert(sheet).second)
            continue;
        // A linked or imported sheet that the constructor did not read has no entry here and adds
        // nothing.
        if (const auto p = sheetPictures_.find(sheet); p != sheetPictures_.end())
            out.insert(p->second.begin(), p->second.end());
        if (const auto i = sheetImports_.find(sheet); i != sheetImports_.end())
            todo.insert(todo.end(), i->second.begin(), i->second.end());
    }
    return out;
}

std::string SiteFiles::pathOf(const std::string& target) const {
    // The cut comes before decoding, so an escaped "%3F" stays part of the file name.
    std::string path = target.substr(0, target.find_first_of("?#"));
    if (path.empty() || path[0] != '/')
        return {};
    // Decoding comes before the dots are resolved, so "%2e%2e" counts as "..". The result is never
    // empty, which the calls to back() below depend on.
    path = withoutDots(decoded(path));
    std::error_code ec;
    // A trailing slash is enough to get the index; without one the disk is asked, so "/library"
    // becomes "/library/index.html" only if it is a folder.
    if (path.back() == '/' || fs::is_directory(fileOf(path), ec))
        path += path.back() == '/' ? "index.html" : "/index.html";
    return path;
}

// Unlike pathOf, this never looks at the disk and adds no index name, so a link to a folder keeps
// its slash.
std::string SiteFiles::resolve(const std::string& from, const std::string& raw) {
    std::string value = raw;
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
        value.erase(0, 1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.pop_back();
    value = value.substr(0, value.find_first_of("?#"));
    if (value.empty() || value.compare(0, 2, "//") == 0)
        return {};
    const std::size_t colon = value.find(':');
    if (colon != std::string::npos && value.find('/') > colon)
        return {}; // a scheme: another site, or no site at all
    // Keeps the folder of the naming file with its slash: "b.png" in "/lib/a.html" becomes
    // "/lib/b.png".
    if (value[0] != '/')
        value = from.substr(0, from.rfind('/') + 1) + value;
    return withoutDots(decoded(value));
}

bool SiteFiles::isPage(const std::string& path) const {
    const std::string p = lower(path);
    return endsWith(p, ".html") || endsWith(p, ".htm");
}

bool SiteFiles::isStylesheet(const std::string& path) {
    return endsWith(lower(path), ".css");
}

// Judges the ending alone, in either case; whether the file exists is checked by readStylesheet.
bool SiteFiles::isPictureName(const std::string& path) {
    const std::string p = lower(path);
    for (const char* end : {".jpg", ".jpeg", ".jpe", ".gif", ".png"})
        if (endsWith(p, end))
            return true;
    return false;
}
