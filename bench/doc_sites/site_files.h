// What an installed documentation site's own files say, read from the folder nginx serves: the
// addresses its pages name in tags, the pictures its stylesheets name (url() and @import
// followed), and which of those pictures no page names at all. The benchmark weighs every
// client's requests against these: a stylesheet and the pictures only stylesheets name are
// counted apart, since wget reads neither when it collects pictures.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

class SiteFiles {
public:
    // Reads every page (.html, .htm) and stylesheet (.css) under root/scope once: the part of the
    // folder a walk is meant to cover (one language of a manual served with all of them).
    SiteFiles(const std::filesystem::path& root, const std::string& scope);

    // The site path ("/library/os.html") a request target names: query and fragment cut,
    // percent escapes decoded, a folder's index for a folder. Empty when it leaves the site.
    std::string pathOf(const std::string& target) const;
    // Where `value`, written in the file at site path `from`, leads on the site; empty for a
    // value of another scheme, another host, only a fragment, or nothing.
    static std::string resolve(const std::string& from, const std::string& value);

    bool isPage(const std::string& path) const;
    static bool isStylesheet(const std::string& path);
    // What the benchmark's clients collect: .jpg, .jpeg, .jpe, .gif, .png.
    static bool isPictureName(const std::string& path);

    int pageCount() const { return pageCount_; }
    int stylesheetCount() const { return static_cast<int>(sheetPictures_.size()); }
    // Pictures (existing files) some stylesheet of the site names, and those no page names.
    const std::set<std::string>& stylesheetPictures() const { return stylesheetPictures_; }
    const std::set<std::string>& onlyInStylesheets() const { return onlyInStylesheets_; }
    // The pictures named by the stylesheets that the page at `page` links (LINK REL=stylesheet),
    // with their @imports; existing files only.
    std::set<std::string> stylesheetPicturesOf(const std::string& page) const;

    std::filesystem::path fileOf(const std::string& path) const { return root_ / path.substr(1); }

private:
    void readStylesheet(const std::string& path);

    std::filesystem::path root_;
    int pageCount_ = 0;
    std::map<std::string, std::set<std::string>> pageSheets_;    // page -> stylesheets it links
    std::map<std::string, std::set<std::string>> sheetPictures_; // stylesheet -> its pictures
    std::map<std::string, std::set<std::string>> sheetImports_;  // stylesheet -> its @imports
    std::set<std::string> pageNamed_;                            // every path a page names
    std::set<std::string> stylesheetPictures_;
    std::set<std::string> onlyInStylesheets_;
};
