#include "decode_allowance.h"

#include <sys/stat.h>

#include <algorithm>

std::uint64_t decodeAllowance(std::FILE* file, std::uint64_t perByte) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        return kBaseDecodeAllowance;
    }
    // Files past 2^40 bytes cannot be on a disk of today; capping there keeps the sum in range.
    const std::uint64_t bytes =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), std::uint64_t{1} << 40);
    return kBaseDecodeAllowance + perByte * bytes;
}
