// Texts as the terminal shows them.
#pragma once

#include <string>

// The window's standard error report text: a full stop is added when the message is not empty
// and its last character's code lies above that of the full stop ("Failed" gets one; "'x'",
// "x!" do not). The window's own routine lives with its message boxes, which need a display.
std::string reportedError(const std::string& message);

// One line as printed: a control character (a line break a page smuggled into an address, an
// escape sequence meant for the terminal) is shown as \xNN, so every line stays one line and
// nothing from a site reaches the terminal as a command.
std::string printable(const std::string& line);
