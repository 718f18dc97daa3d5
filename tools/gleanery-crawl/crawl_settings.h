// CrawlSettings: what the window's boxes hold when Go is pressed, as the command-line crawl
// holds them. The engine reads them through CrawlHost; nothing changes them during a run.
#pragma once

#include <string>

struct CrawlSettings {
    std::string address;           // the address box, as typed
    std::string incoming;          // "Incoming:"
    std::string transfer;          // "Transfer:"
    std::string depth;             // "Depth:", read as a whole number by the engine
    bool dontWalkOffsite = false;  // "Don't Walk Offsite"
    bool dontGetPicsTwice = false; // "Don't download pics twice during this session"
    bool dontGetSameName = false;  // "Don't download any pics if name is already ..."
    bool minSizeChecked = false;   // "Minimum picture size (Kb):"
    std::string minSize;
    bool useProxy = false; // "Use Proxy:"
    std::string proxyHost;
    std::string proxyPort;
    std::string waitBetween = "0";   // "Wait between requests (ms):"
    int connectionsPerSite = 6;      // "Connections per site:", 1 to 16
    bool widerPictureSources = true; // "Find pictures in srcset, lazy-loading and style ..."
    bool morePictureTypes = false;   // "Also collect .jpeg and .png"
    bool readMarkup = false;         // "Read pages as markup (skip scripts, ...)"
    bool skipEarlierRuns = false;    // "Skip pictures collected in earlier runs"
    bool skipDuplicates = false;     // "Skip duplicates by content"
    std::string minPixels;           // "Skip pictures smaller than W × H pixels", "WxH"
    std::string archive; // the archive's file; empty: PictureArchive::defaultPath()

    friend bool operator==(const CrawlSettings&, const CrawlSettings&) = default;
};
