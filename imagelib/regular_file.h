// Opening a picture file to read: only a plain file is read. A FIFO, socket, device or
// directory is refused at once, without waiting for a writer.
#pragma once

#include <cstdio>

// The file at path opened for binary reading, or null when it cannot be opened or is not a
// plain file (a link to a plain file is that file). The caller closes it.
FILE* openRegularFile(const char* path);
