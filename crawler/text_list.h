// TextList: a plain list of texts (insertion order kept, duplicates allowed, exact comparison)
// with a hash index beside it, so a crawl of many thousand addresses looks each one up in
// constant time instead of walking the whole list.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class TextList {
public:
    void Add(const std::string& text) {
        items_.push_back(text);
        ++index_[text];
    }
    // Exact comparison, letter case included.
    bool Contains(const std::string& text) const { return index_.count(text) != 0; }
    // Position of the first entry equal to text, -1 when there is none.
    int IndexOf(const std::string& text) const;
    void Clear() {
        items_.clear();
        index_.clear();
    }
    std::size_t Count() const { return items_.size(); }
    const std::string& operator[](std::size_t i) const { return items_.at(i); }
    const std::vector<std::string>& items() const { return items_; }

private:
    std::vector<std::string> items_;
    std::unordered_map<std::string, std::size_t> index_; // text -> how many entries hold it
};

inline int TextList::IndexOf(const std::string& text) const {
    if (!Contains(text))
        return -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == text)
            return static_cast<int>(i);
    return -1;
}
