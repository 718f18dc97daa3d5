/*
 * Puts a fixed letter in place of the seconds that end a summary line.
 */
#include "run_summary.h"

#include <regex>

std::string withRunTimeHidden(const std::string& line) {
    if (line.rfind("Run summary: ", 0) != 0)
        return line;
    static const std::regex time(", [0-9]+\\.[0-9] s\\.$");
    return std::regex_replace(line, time, ", T s.");
}
