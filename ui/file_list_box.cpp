#include "file_list_box.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {
// ASCII letters only: a file name is bytes in no particular encoding, and the locale must not
// change what a mask matches or how the list is sorted.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Iterative wildcard match ('*' any run, '?' one byte), letters compared without case. The
// wildcards are the pattern's: a '*' or '?' in the name is a character like any other.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool lessNoCase(const std::string& a, const std::string& b) {
    // Bytes compared unsigned, as std::string compares them: a name's bytes past ASCII after it.
    const auto cmp = [](char x, char y) {
        return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), cmp))
        return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), cmp))
        return false;
    return a < b; // names differing only in case keep a fixed order
}
} // namespace

bool FileListBox::matches(const std::string& name) const {
    std::string_view rest = Mask;
    while (true) {
        const std::size_t cut = rest.find(';');
        if (wildcardMatch(rest.substr(0, cut), name))
            return true;
        if (cut == std::string_view::npos)
            return false;
        rest.remove_prefix(cut + 1);
    }
}

void FileListBox::Update() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = directory_.empty() ? fs::path(".") : fs::path(directory_);
    fs::directory_iterator it(dir, ec);
    if (ec)
        throw std::runtime_error("Cannot read the directory " + directory_ + ": " + ec.message());
    std::vector<std::string> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            throw std::runtime_error("Cannot read the directory " + directory_ + ": " +
                                     ec.message());
        std::error_code kindError;
        if (!it->is_regular_file(kindError))
            continue;
        // The name's bytes as the directory holds them, whatever their encoding.
        std::string name = it->path().filename().native();
        if (!isHidden(name) && matches(name))
            found.push_back(std::move(name));
    }
    if (ec)
        throw std::runtime_error("Cannot read the directory " + directory_ + ": " + ec.message());
    std::sort(found.begin(), found.end(), lessNoCase);
    items_ = std::move(found);
}
