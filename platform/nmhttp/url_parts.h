// The pieces of an address the client decides on: scheme, host, and where a Location leads.
#pragma once

#include <optional>
#include <string>

struct UrlParts {
    std::string url;    // the address as libcurl will send it
    std::string scheme; // lower case
    std::string host;   // lower case; an IPv6 address keeps its brackets
    bool numericHost = false;
};

// An absolute address (a missing scheme reads as http). Empty with a reason on failure.
std::optional<UrlParts> parseUrl(const std::string& text, std::string& error);

// The absolute address a Location value names, read against the address that sent it.
std::optional<UrlParts> resolveLocation(const std::string& base, const std::string& location,
                                        std::string& error);

// The address with every byte a request line cannot carry (space, control characters, bytes of
// 0x80 and above) as "%XX"; what is already encoded stays as it is. Pages and servers write
// such addresses (a space in a name, a Location in raw UTF-8) and browsers send them encoded.
std::string encodeUnsafeBytes(const std::string& address);

// The only schemes the client speaks.
bool isWebScheme(const std::string& scheme);
