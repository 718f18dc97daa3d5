/*
 * Turns a run's settings into named option lines and back. One table pairs each name with a getter
 * and a setter: writing walks it through the getters, reading walks it through the setters, so
 * both directions agree on the names. TerminalHost hands the written text to the engine, and main
 * reads it back for --resume, then puts the path of the archive it opened over the stored one.
 */
#include "settings_text.h"

#include "option_lines.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {
// Each setting by name, read and written through one accessor pair.
struct Field {
    // Kept as a bare pointer, so it must outlive the table; string literals do.
    const char* name;
    std::function<std::string(const CrawlSettings&)> get;
    std::function<void(CrawlSettings&, const std::string&)> set;
};

Field text(const char* name, std::string CrawlSettings::*member) {
    return {name, [member](const CrawlSettings& s) { return s.*member; },
            [member](CrawlSettings& s, const std::string& v) { s.*member = v; }};
}

// Written as "1" or "0"; on reading, anything but exactly "1" turns the flag off, "true" included.
Field flag(const char* name, bool CrawlSettings::*member) {
    return {name, [member](const CrawlSettings& s) { return std::string(s.*member ? "1" : "0"); },
            [member](CrawlSettings& s, const std::string& v) { s.*member = v == "1"; }};
}

// A member added to CrawlSettings needs a row here, or a resumed run silently gets its default.
// Renaming a row does the same to texts already stored.
const std::vector<Field>& fields() {
    static const std::vector<Field> all = {
        text("address", &CrawlSettings::address),
        text("incoming", &CrawlSettings::incoming),
        text("transfer", &CrawlSettings::transfer),
        text("depth", &CrawlSettings::depth),
        flag("dontWalkOffsite", &CrawlSettings::dontWalkOffsite),
        flag("dontGetPicsTwice", &CrawlSettings::dontGetPicsTwice),
        flag("dontGetSameName", &CrawlSettings::dontGetSameName),
        flag("minSizeChecked", &CrawlSettings::minSizeChecked),
        text("minSize", &CrawlSettings::minSize),
        flag("useProxy", &CrawlSettings::useProxy),
        text("proxyHost", &CrawlSettings::proxyHost),
        text("proxyPort", &CrawlSettings::proxyPort),
        text("waitBetween", &CrawlSettings::waitBetween),
        {"connectionsPerSite",
         [](const CrawlSettings& s) { return std::to_string(s.connectionsPerSite); },
         [](CrawlSettings& s, const std::string& v) {
             // What the box allows, else the first-start value.
             const bool digits = !v.empty() && v.size() <= 2 &&
                                 v.find_first_not_of("0123456789") == std::string::npos;
             // At most two digits get here, so stoi can neither throw nor overflow; 0 stands for
             // unusable text and fails the range check below.
             const int n = digits ? std::stoi(v) : 0;
             // "16" gives 16; "0", "17" and "abc" all give the default, 6.
             s.connectionsPerSite = n >= 1 && n <= 16 ? n : CrawlSettings{}.connectionsPerSite;
         }},
        flag("widerPictureSources", &CrawlSettings::widerPictureSources),
        flag("morePictureTypes", &CrawlSettings::morePictureTypes),
        flag("readMarkup", &CrawlSettings::readMarkup),
        flag("skipEarlierRuns", &CrawlSettings::skipEarlierRuns),
        flag("skipDuplicates", &CrawlSettings::skipDuplicates),
        text("minPixels", &CrawlSettings::minPixels),
        text("archive", &CrawlSettings::archive),
    };
    return all;
}

} // namespace

std::string settingsText(const CrawlSettings& settings) {
    std::vector<std::pair<std::string, std::string>> options;
    for (const Field& field : fields())
        options.emplace_back(field.name, field.get(settings));
    return optionLines(options);
}

std::optional<CrawlSettings> settingsFromText(const std::string& text) {
    const std::map<std::string, std::string> options = readOptionLines(text);
    // Only the name's presence counts, not its value.
    if (options.count("address") == 0)
        return std::nullopt;
    CrawlSettings settings;
    for (const Field& field : fields()) {
        if (const auto it = options.find(field.name); it != options.end())
            field.set(settings, it->second);
    }
    return settings;
}
