/*
 * Gives the crawl tests their plumbing: settings rendered as hive text, raw file access, and a
 * server's record flattened to lines. A test builds StoredValue entries, turns them into text with
 * hiveText and puts that on disk with writeFile, so the two steps can be checked or reused apart.
 * A failed write throws, while a missing file or folder reads as empty or false. No state is kept
 * between calls.
 */
#include "cli_test_support.h"

#include "scripted_server.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

StoredValue hiveString(std::string name, std::string value) {
    return {std::move(name), std::move(value), false, 0};
}

StoredValue hiveNumber(std::string name, unsigned value) {
    return {std::move(name), {}, true, value};
}

std::string hiveText(const std::vector<StoredValue>& values) {
    std::string out = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\Gleanery]\n";
    for (const StoredValue& v : values) {
        out += "\"" + v.name + "\"=";
        if (v.number) {
            // Eight hex digits and the terminating null fill the buffer exactly: 20 is written as
            // dword:00000014.
            char digits[9];
            std::snprintf(digits, sizeof digits, "%08x", v.value);
            out += std::string("dword:") + digits + "\n";
            continue;
        }
        out += '"';
        for (const char c : v.text) {
            // Without the extra backslash a quote inside the text would end the value early.
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        out += "\"\n";
    }
    return out;
}

std::string tinyGif() {
    static const unsigned char gif[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01,
                                        0x00, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00,
                                        0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                        0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    // The length is passed because the picture holds zero bytes, where a plain C string would
    // stop.
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    if (!(file << bytes))
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    std::error_code ec;
    // The link itself is examined, so a dangling symbolic link still counts as existing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> fileNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory iteration has no specified order, and tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> requestLines(const ScriptedServer& site) {
    std::vector<std::string> lines;
    for (const RecordedRequest& r : site.requests())
        lines.push_back(r.method + " " + r.target);
    return lines;
}
