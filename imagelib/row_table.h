// Row-pointer tables laid over a block of rows.
#pragma once

#include <cstdint>

// A table of count pointers, entry i at base + i * stride. The caller releases the table
// with delete[], never the rows.
unsigned char** makeRowTable(unsigned char* base, int32_t count, int32_t stride);
