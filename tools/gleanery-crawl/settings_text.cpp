#include "settings_text.h"

#include <functional>
#include <utility>
#include <vector>

namespace {
// Each setting by name, read and written through one accessor pair.
struct Field {
    const char* name;
    std::function<std::string(const CrawlSettings&)> get;
    std::function<void(CrawlSettings&, const std::string&)> set;
};

Field text(const char* name, std::string CrawlSettings::*member) {
    return {name, [member](const CrawlSettings& s) { return s.*member; },
            [member](CrawlSettings& s, const std::string& v) { s.*member = v; }};
}

Field flag(const char* name, bool CrawlSettings::*member) {
    return {name, [member](const CrawlSettings& s) { return std::string(s.*member ? "1" : "0"); },
            [member](CrawlSettings& s, const std::string& v) { s.*member = v == "1"; }};
}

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
             const int n = digits ? std::stoi(v) : 0;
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

std::string escaped(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
            out += value[i] == 'n' ? '\n' : value[i];
        } else {
            out += value[i];
        }
    }
    return out;
}
} // namespace

std::string settingsText(const CrawlSettings& settings) {
    std::string out;
    for (const Field& field : fields())
        out += std::string(field.name) + "=" + escaped(field.get(settings)) + "\n";
    return out;
}

std::optional<CrawlSettings> settingsFromText(const std::string& text) {
    CrawlSettings settings;
    bool addressGiven = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = line.substr(0, equals);
        for (const Field& field : fields()) {
            if (name != field.name)
                continue;
            field.set(settings, unescaped(line.substr(equals + 1)));
            addressGiven = addressGiven || name == "address";
        }
    }
    if (!addressGiven)
        return std::nullopt;
    return settings;
}
