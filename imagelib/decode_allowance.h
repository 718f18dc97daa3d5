// The decoding budget the JPEG and PNG readers share: how much work, in units of about a
// nanosecond here, a file may ask for. Every file gets the base; each byte of a plain file adds
// the reader's own rate, so big real pictures pay their way with the bytes that hold them.
#pragma once

#include <cstdint>
#include <cstdio>

// What any file may spend, about half a second.
constexpr std::uint64_t kBaseDecodeAllowance = std::uint64_t{1} << 29;

// The base plus perByte for each byte of `file`; a stream that is not a plain file gets the
// base alone.
std::uint64_t decodeAllowance(std::FILE* file, std::uint64_t perByte);
