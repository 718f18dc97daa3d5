// Reading a whole number typed into a box (depth, proxy port, minimum size).
#pragma once

#include <stdexcept>
#include <string>

// The conversion error: the text the user typed is not a whole number.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decimal whole number with an optional sign, blanks allowed around it, within the range of
// a 32-bit int. Anything else throws EConvertError "'<text>' is not a valid integer value".
int strToInt(const std::string& text);
