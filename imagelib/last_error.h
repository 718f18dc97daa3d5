// Filling the library's fixed-size text buffers, _LastError among them.
#pragma once

#include <cstddef>

// Copies text into target of size bytes, cutting it to fit; the rest of target is zeroed
// and the last byte is always the terminator. A null text counts as empty.
void copyCappedText(char* target, size_t size, const char* text);

// Makes text the library's last error (_LastError), cut to fit.
void storeLastError(const char* text);
