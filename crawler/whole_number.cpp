/*
 * Narrows the text to its number with two indexes, then has std::from_chars read that range,
 * throwing unless all of it was used.
 */
#include "whole_number.h"

#include <charconv>
#include <cstddef>

int strToInt(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    bool plus = false;
    if (begin < end && text[begin] == '+') {
        plus = true; // from_chars takes a minus sign only
        ++begin;
    }
    int value = 0;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // The plus test refuses "+-5", which would otherwise read as -5; "12x" fails because ptr stops
    // at the x.
    if (begin == end || (plus && *first == '-') || ec != std::errc() || ptr != last)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}
