/*
 * Writer and reader are inverses for the values: escaping leaves no raw line break inside one, so
 * the reader can split at line breaks first and unescape after.
 */
#include "option_lines.h"

std::string optionLines(const std::vector<std::pair<std::string, std::string>>& options) {
    std::string out;
    for (const auto& [name, value] : options) {
        // Names go out unescaped, so one holding "=" or a line break would not read back.
        out += name;
        out += '=';
        for (const char c : value) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        out += '\n';
    }
    return out;
}

std::map<std::string, std::string> readOptionLines(const std::string& text) {
    std::map<std::string, std::string> options;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::size_t equals = text.find('=', at);
        // An "=" on a later line, or none at all (npos), lies past `end` and fails here.
        if (equals < end) {
            std::string value;
            for (std::size_t i = equals + 1; i < end; ++i) {
                // Pairs are read left to right, so \\n gives a backslash and an n, not a line
                // break.
                if (text[i] == '\\' && i + 1 < end) {
                    ++i;
                    value += text[i] == 'n' ? '\n' : text[i];
                } else {
                    value += text[i];
                }
            }
            // A repeated name keeps its last value.
            options[text.substr(at, equals - at)] = std::move(value);
        }
        at = end + 1;
    }
    return options;
}
