/*
 * Builds the pointer array on the heap; a zero or negative count yields an empty array, still
 * deletable with delete[].
 */
#include "row_table.h"

#include <cstddef>

unsigned char** makeRowTable(unsigned char* base, int32_t count, int32_t stride) {
    const int32_t entries = count < 0 ? 0 : count;
    auto** table = new unsigned char*[static_cast<size_t>(entries)];
    for (int32_t i = 0; i < entries; ++i) {
        table[i] = base + static_cast<ptrdiff_t>(i) * stride;
    }
    return table;
}
