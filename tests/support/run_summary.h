// The run's summary line ends in the time the run took, which no test can know in advance:
// tests compare the line with its time written as "T s".
#pragma once

#include <string>

// "Run summary: ..., 0.4 s." becomes "Run summary: ..., T s."; any other line is returned as
// it is.
std::string withRunTimeHidden(const std::string& line);
