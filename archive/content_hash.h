// The SHA-256 of a picture's bytes, the archive's test of "the same picture" whatever its
// address or name. libcrypto's: its assembly (SHA extensions where the processor has them)
// keeps hashing a small part of a crawl's time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

using ContentHash = std::array<unsigned char, 32>;

// The hash of what the descriptor's file holds, read from its start (the file offset is not
// moved); empty when it cannot be read.
std::optional<ContentHash> hashOfDescriptor(int descriptor);
// The hash of bytes in memory.
std::optional<ContentHash> hashOfBytes(std::string_view bytes);
// The hash of the file at `path`; empty when it cannot be read.
std::optional<ContentHash> hashOfFile(const std::string& path);
// Lower-case hex, for the log and the tests.
std::string hexOf(const ContentHash& hash);
