// Retry-After, as a busy server (429, 503) sends it: a number of seconds or an HTTP date.
#pragma once

#include <QDateTime>

#include <optional>
#include <string>

// The most a crawl waits for one server's Retry-After.
constexpr int retryAfterCapSeconds = 120;

// Seconds to wait from `now`, capped at retryAfterCapSeconds; 0 for a date already past; none
// when the value is neither a whole number of seconds nor an HTTP date.
std::optional<int> retryAfterSeconds(const std::string& value, const QDateTime& now);
