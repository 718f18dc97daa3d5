/*
 * Turns the scripted server's recorded requests into short values a test can compare, and supplies
 * the bytes a picture is served with by default.
 */
#include "local_site.h"

std::string gifBytes() {
    static const unsigned char gif[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01,
                                        0x00, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00,
                                        0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                        0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    // The size is passed because the bytes include zeros, and a plain C string would end at the
    // first.
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

std::string LocalSite::address(const std::string& path) const {
    return "127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<std::string> LocalSite::requested() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : requests())
        out.push_back(r.method == "GET" ? r.target : r.method + " " + r.target);
    return out;
}

int LocalSite::count(const std::string& path) const {
    int n = 0;
    // Each match adds 1, so a HEAD and a GET of one path count as 2.
    for (const RecordedRequest& r : requests())
        n += r.path == path;
    return n;
}
