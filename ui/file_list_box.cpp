#include "file_list_box.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Iterative wildcard match ('*' any run, '?' one character), letters compared without case.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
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
    const auto cmp = [](char x, char y) { return lower(x) < lower(y); };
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
        std::string name = it->path().filename().string();
        if (matches(name))
            found.push_back(std::move(name));
    }
    if (ec)
        throw std::runtime_error("Cannot read the directory " + directory_ + ": " + ec.message());
    std::sort(found.begin(), found.end(), lessNoCase);
    items_ = std::move(found);
}
