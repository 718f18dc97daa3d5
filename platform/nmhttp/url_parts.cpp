/*
 * Splits addresses into scheme, host and full text with libcurl's URL parser. parseUrl takes an
 * address on its own and resolveLocation one relative to a base; both end in finish, which
 * lower-cases scheme and host and tells numeric hosts from names. On failure they return no value
 * and put the reason in error, which is left alone on success. encodeUnsafeBytes works on plain
 * text and is called by neither, so a caller who wants it applies it separately.
 */
#include "url_parts.h"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// A part the address lacks reads as empty. libcurl allocates the text, so it is copied and then
// released with curl_free.
std::string part(CURLU* u, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(u, which, &text, 0) != CURLUE_OK || !text)
        return {};
    std::string out(text);
    curl_free(text);
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<UrlParts> finish(CURLU* u, std::string& error) {
    UrlParts parts;
    parts.scheme = lower(part(u, CURLUPART_SCHEME));
    parts.host = lower(part(u, CURLUPART_HOST));
    parts.url = part(u, CURLUPART_URL);
    // Other schemes are returned for the caller to refuse by name.
    if (isWebScheme(parts.scheme) && (parts.host.empty() || parts.url.empty())) {
        error = "address without a host";
        return std::nullopt;
    }
    in_addr v4{};
    // These hosts need no lookup: a leading "[" marks IPv6, and inet_pton accepts dotted IPv4 such
    // as 127.0.0.1.
    parts.numericHost = !parts.host.empty() && (parts.host.front() == '[' ||
                                                inet_pton(AF_INET, parts.host.c_str(), &v4) == 1);
    return parts;
}

// Addresses taken from pages may hold blanks; libcurl sends them encoded.
constexpr unsigned int parseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

// "name://" at the start: a letter, then letters, digits, "+", "-" or ".".
bool hasScheme(const std::string& text) {
    const std::size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.begin() + static_cast<long>(colon), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}
} // namespace

std::string encodeUnsafeBytes(const std::string& address) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (const char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" lies above 0x20 and passes unchanged, so "%20" is not encoded twice; a blank, 0x20,
        // becomes hex[2] and hex[0], "%20".
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

std::optional<UrlParts> parseUrl(const std::string& text, std::string& error) {
    UrlHandle u(curl_url());
    if (!u) {
        error = "out of memory";
        return std::nullopt;
    }
    // libcurl's own default scheme is https; an address without one is http here.
    const std::string address = hasScheme(text) ? text : "http://" + text;
    const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, address.c_str(), parseFlags);
    if (rc != CURLUE_OK) {
        error = curl_url_strerror(rc);
        return std::nullopt;
    }
    return finish(u.get(), error);
}

std::optional<UrlParts> resolveLocation(const std::string& base, const std::string& location,
                                        std::string& error) {
    UrlHandle u(curl_url());
    if (!u) {
        error = "out of memory";
        return std::nullopt;
    }
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base.c_str(), parseFlags);
    if (rc == CURLUE_OK)
        rc = curl_url_set(u.get(), CURLUPART_URL, location.c_str(), parseFlags);
    if (rc != CURLUE_OK) {
        error = curl_url_strerror(rc);
        return std::nullopt;
    }
    return finish(u.get(), error);
}
