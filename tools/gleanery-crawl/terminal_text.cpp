/*
 * Finishes error sentences and escapes control bytes, each working on a copy.
 */
#include "terminal_text.h"

std::string reportedError(const std::string& message) {
    // Unsigned, so a last byte of 0x80 or more, as in UTF-8, counts as above the full stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

std::string printable(const std::string& line) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 pass unchanged, which keeps UTF-8 text whole.
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            // High half first: 0x1b gives 1, then b.
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}
