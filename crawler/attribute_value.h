// An attribute value as a browser reads it before taking an address from it: character
// references decoded first, then the white space around it trimmed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decodes the character references an address may hold, each closed by its ";":
//   decimal "&#38;" and hexadecimal "&#x26;" / "&#X26;" (hex digits in any case), any number
//   of leading zeros;
//   the named ones that turn up in addresses: &amp; &lt; &gt; &quot; &apos; &nbsp; and the
//   upper-case &AMP; &LT; &GT; &QUOT; HTML also defines.
// A decoded character goes out as UTF-8 ("&#xE9;" is the two bytes C3 A9). Anything else stays
// exactly as written: an unknown name, a reference without its ";" ("a=1&amp" or
// "&ampx=2"), a "&#" without digits, and a number that names no character (zero, a surrogate
// half D800-DFFF, or above 10FFFF). The result is never longer than the text.
std::string decodeCharacterReferences(std::string_view text);

// HTML's white space: space, tab, LF, CR and FF.
bool isHtmlWhiteSpace(char c);

// The text without the space, tab, CR, LF and FF around it.
std::string_view trimHtmlWhiteSpace(std::string_view text);

// decodeCharacterReferences, then trimHtmlWhiteSpace: "&#32;a.gif\n" is "a.gif".
std::string attributeValue(std::string_view raw);

// Appends the character as UTF-8 (the caller has checked that it names one).
void appendUtf8(std::string& out, std::uint32_t c);
