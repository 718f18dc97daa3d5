// How a value found in a page or stylesheet becomes the address the walk hands on, and which
// values lead nowhere to fetch. Shared by every scanner, so the rules are one.
#pragma once

#include <string>

// A value (decoded and trimmed) that names nothing to fetch: empty or only a fragment (the page
// itself), or an address of another scheme than http or https.
bool leadsNowhere(const std::string& value);

// A value (decoded and trimmed) as the address the walk hands on: a value beginning with
// "http://" or "https://" (any case) is an address of its own, "//host/path" takes the base's
// scheme, "/path" goes after the base's site, anything else after the base and a "/"; then
// made fit for a request line (percentEncodeUnsafe) and normalized (normalizeUrl).
std::string addressFrom(const std::string& base, const std::string& value);
