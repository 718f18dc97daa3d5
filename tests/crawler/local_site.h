// The scripted loopback site the crawl tests walk, with their shorthands, shared by the engine
// tests and the window tests.
#pragma once

#include "scripted_server.h"

#include <string>
#include <vector>

// A tiny valid GIF (1 x 1), so the gallery's first picture shows without complaint.
std::string gifBytes();

// The scripted loopback server with the shorthands the crawl tests use.
class LocalSite : public ScriptedServer {
public:
    using ScriptedServer::ScriptedServer;

    // An HTML page at `path`.
    void page(const std::string& path, const std::string& html) { set(path, Reply::page(html)); }
    // A picture at `path` (a GIF unless other bytes are given).
    void picture(const std::string& path, const std::string& bytes = gifBytes()) {
        set(path, Reply::picture(bytes, "image/gif"));
    }
    // "127.0.0.1:<port>" + path: an address as typed, without the scheme.
    std::string address(const std::string& path) const;
    // The targets requested, in order ("HEAD /a.gif" for header requests).
    std::vector<std::string> requested() const;
    // How often `path` was asked for, by any method.
    int count(const std::string& path) const;
};
