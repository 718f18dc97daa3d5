// What the command-line crawl tests share: hive files written as the window stores them,
// small pictures, and the record of what a site was asked for.
#pragma once

#include <string>
#include <vector>

class ScriptedServer;

// One value of HKEY_LOCAL_MACHINE\software\Gleanery: a text, or a number (REG_DWORD).
struct StoredValue {
    std::string name;
    std::string text;
    bool number = false;
    unsigned value = 0;
};
StoredValue hiveString(std::string name, std::string value);
StoredValue hiveNumber(std::string name, unsigned value);

// The hive file's text with the settings key holding `values`.
std::string hiveText(const std::vector<StoredValue>& values);

// A tiny valid GIF (1 x 1), so the window's gallery shows the first one without complaint.
std::string tinyGif();

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
// Names in the folder, sorted; none when it is missing.
std::vector<std::string> fileNames(const std::string& dir);

// Every request the site received, in order, as "GET /path?query".
std::vector<std::string> requestLines(const ScriptedServer& site);
