/*
 * Turns the raw text of an attribute into its value: character references decoded to UTF-8, then
 * outer white space removed. The decoder goes from one "&" to the next and hands the rest of the
 * text to the numeric or the named reader, which appends the character and returns the length it
 * used, or 0 to have the "&" copied as it is. Decoded output is not scanned again, so "&amp;lt;"
 * becomes "&lt;" and not "<".
 */
#include "attribute_value.h"

#include <cstdint>

namespace {
struct NamedReference {
    std::string_view name; // between "&" and ";"
    std::string_view text; // UTF-8
};

constexpr NamedReference namedReferences[] = {
    {"amp", "&"},  {"lt", "<"},  {"gt", ">"},   {"quot", "\""},  {"apos", "'"},
    {"nbsp", "\xC2\xA0"}, {"AMP", "&"}, {"LT", "<"}, {"GT", ">"}, {"QUOT", "\""},
};
// Must match the longest name in the table: namedReference looks no further for the ";", so a
// longer name would never be found.
constexpr std::size_t longestName = 4;

constexpr std::uint32_t pastLastCharacter = 0x110000;

// The -1 for anything but a digit of the base is what ends the digit loop in numericReference.
int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (!hex)
        return -1;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}


// "&#...;" at the start of `text`: appends the character and gives the reference's length, or
// gives 0 when it is no reference that names a character.
std::size_t numericReference(std::string_view text, std::string& out) {
    std::size_t at = 2; // past "&#"
    const bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
    if (hex)
        ++at;
    const std::size_t digitsFrom = at;
    // Below the limit the largest step is 0x10FFFF * 16 + 15 = 0x10FFFFF, which fits 32 bits
    // easily.
    std::uint32_t value = 0;
    for (int d; at < text.size() && (d = digitValue(text[at], hex)) >= 0; ++at)
        // Saturates: a long run of digits is out of range, never an overflow.
        value = value >= pastLastCharacter ? pastLastCharacter
                                           : value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    if (at == digitsFrom || at >= text.size() || text[at] != ';')
        return 0;
    if (value == 0 || value >= pastLastCharacter || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    appendUtf8(out, value);
    // `at` stands on the ";": for "&#38;" it is 4, and the length is 5.
    return at + 1;
}

// Same contract as numericReference: the length used, or 0 with `out` untouched.
std::size_t namedReference(std::string_view text, std::string& out) {
    // The window holds "&", the longest name and ";", six bytes in all, so a stray "&" does not
    // cause a search through the whole text.
    const std::size_t semicolon = text.substr(0, longestName + 2).find(';');
    if (semicolon == std::string_view::npos)
        return 0;
    const std::string_view name = text.substr(1, semicolon - 1);
    for (const NamedReference& r : namedReferences)
        if (r.name == name) {
            out += r.text;
            return semicolon + 1;
        }
    return 0;
}

} // namespace

bool isHtmlWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string decodeCharacterReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t amp = text.find('&', from);
        if (amp == std::string_view::npos) {
            out += text.substr(from);
            return out;
        }
        out += text.substr(from, amp - from);
        const std::string_view rest = text.substr(amp);
        const std::size_t used = rest.size() > 1 && rest[1] == '#' ? numericReference(rest, out)
                                                                    : namedReference(rest, out);
        if (used == 0) {
            out += '&';
            // Steps over the "&" alone, so a reference right behind it is still found: "&&lt;"
            // gives "&<".
            from = amp + 1;
        } else {
            from = amp + used;
        }
    }
}

std::string_view trimHtmlWhiteSpace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isHtmlWhiteSpace(text[begin]))
        ++begin;
    // Text that is all white space has begin == end by now, and the result is an empty view.
    while (end > begin && isHtmlWhiteSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The trimmed view points into the decoded temporary, which lives until the end of this
// expression; the copy into a string has to be made here.
std::string attributeValue(std::string_view raw) {
    return std::string(trimHtmlWhiteSpace(decodeCharacterReferences(raw)));
}

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // The lead byte shows the length and each later byte carries six bits: 20AC becomes E2 82
        // AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
