// The settings the window starts with, read from the hive as its loadSettings reads them, but
// never written: the command-line crawl does not create the key, store the window's place or
// save anything at the end.
#pragma once

#include "crawl_settings.h"

#include <string>
#include <vector>

struct WindowSettings {
    CrawlSettings settings;
    // What the window would report while loading, and a word when the hive could not be used;
    // one line each, for standard error.
    std::vector<std::string> notes;
};

// Reads HKEY_LOCAL_MACHINE\software\Gleanery from the hive the registry layer finds
// ($GLEANERY_REGISTRY, else the user's configuration folder).
WindowSettings loadWindowSettings();
