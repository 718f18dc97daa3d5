#include "window_settings.h"

#include "registry.h"
#include "terminal_text.h"
#include "user_dirs.h"

#include <algorithm>

namespace {
const char* const settingsKey = "\\software\\Gleanery";

// The window's order, step by step: the texts unguarded (a value of another kind ends the load
// there, the boxes after it keep their design state), then the option boxes in one guarded
// group, then the connections per site and the two picture-search boxes each on its own.
void readInto(const TRegistry& reg, CrawlSettings& s) {
    s.incoming = reg.ReadString("Incoming");
    if (s.incoming.empty())
        s.incoming = picturesDir();
    s.transfer = reg.ReadString("Transfer");
    if (s.transfer.empty())
        s.transfer = desktopDir();
    s.proxyHost = reg.ReadString("Proxy");
    s.proxyPort = reg.ReadString("ProxyPort");
    s.depth = reg.ReadString("Depth");
    if (s.depth.empty())
        s.depth = "2";
    s.minSize = reg.ReadString("MinSize");
    // As the window reads it: missing, or of another kind, it is 0.
    try {
        s.waitBetween = reg.ReadString("WaitBetweenRequests");
    } catch (const ERegistryException&) {
        s.waitBetween.clear();
    }
    if (s.waitBetween.empty())
        s.waitBetween = "0";
    // As the window reads it: missing, or of another kind, 6; outside 1 to 16, the nearer end.
    try {
        if (reg.ValueExists("ConnectionsPerSite"))
            s.connectionsPerSite = std::clamp(reg.ReadInteger("ConnectionsPerSite"), 1, 16);
    } catch (const ERegistryException&) {
        s.connectionsPerSite = 6;
    }

    try {
        s.useProxy = reg.ReadBool("UseProxy");
        s.dontWalkOffsite = reg.ReadBool("DontWalkOffsite");
        s.dontGetPicsTwice = reg.ReadBool("DontGetPicsTwice");
        s.dontGetSameName = reg.ReadBool("DontGetSameName");
        s.minSizeChecked = reg.ReadBool("chkMinSize");
    } catch (const ERegistryException&) {
        s.useProxy = false;
        s.dontWalkOffsite = true;
        s.dontGetPicsTwice = true;
    }
    // As the window reads them: missing, or of another kind, the first-start state.
    auto laterFlag = [&reg](const char* name, bool firstStart) {
        try {
            return reg.ValueExists(name) ? reg.ReadBool(name) : firstStart;
        } catch (const ERegistryException&) {
            return firstStart;
        }
    };
    s.widerPictureSources = laterFlag("WiderPictureSources", true);
    s.morePictureTypes = laterFlag("MorePictureTypes", false);
    s.readMarkup = laterFlag("ReadMarkup", false);
    s.skipEarlierRuns = laterFlag("SkipEarlierRuns", false);
    s.skipDuplicates = laterFlag("SkipDuplicates", false);
    try {
        s.minPixels = reg.ValueExists("MinPixels") ? reg.ReadString("MinPixels") : std::string();
    } catch (const ERegistryException&) {
        s.minPixels.clear();
    }
}
} // namespace

WindowSettings loadWindowSettings() {
    WindowSettings loaded;
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // Never created here: the window creates the key on its first start, this program leaves
    // the hive as it finds it. Without the key every read below reads nothing, which gives
    // the window's first-start settings.
    if (!reg.OpenKey(settingsKey, false))
        loaded.notes.push_back("no settings read from " + hivePath(HKEY_LOCAL_MACHINE) + " (" +
                               reg.lastError() +
                               "): the window's first-start settings are used; nothing is "
                               "written back");
    try {
        readInto(reg, loaded.settings);
    } catch (const ERegistryException& e) {
        // The window's standard error report for a load that ended early.
        loaded.notes.push_back(reportedError(e.what()));
    }
    reg.CloseKey();
    return loaded;
}
