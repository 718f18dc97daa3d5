// FileListBox: the window's hidden file list (FileListBox1). Pointed at a directory, it lists
// the plain files whose names match its mask, sorted by name, as the gallery's reload wants.
// Names are the file system's bytes, in whatever encoding they were written. A hidden file
// (its name begins with ".") is never listed, whatever the mask: the crawl writes a download
// under such a name until it is complete.
#pragma once

#include <string>
#include <vector>

class FileListBox {
public:
    // Patterns separated by ';' ("*.jpg;*.gif"); '*' and '?' as in file masks (in the
    // pattern only: in a name they are plain characters), ASCII letters matched without
    // regard to case.
    std::string Mask = "*.*";

    // Points the list at a directory; Update() then reads it.
    void SetFileName(const std::string& directory) { directory_ = directory; }
    const std::string& Directory() const { return directory_; }
    // Re-reads the directory. Throws std::runtime_error naming the directory when it cannot
    // be read; the items are then left as they were.
    void Update();
    const std::vector<std::string>& Items() const { return items_; }

    // Whether `name` matches one of the mask's patterns.
    bool matches(const std::string& name) const;
    // Whether `name` is a hidden file's, never listed.
    static bool isHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

private:
    std::string directory_;
    std::vector<std::string> items_;
};
