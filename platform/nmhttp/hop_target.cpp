#include "hop_target.h"

std::optional<UrlParts> requestTarget(const std::string& address, std::string& refusal) {
    std::string error;
    auto target = parseUrl(encodeUnsafeBytes(address), error);
    if (!target) {
        refusal = "Bad address \"" + address + "\": " + error;
        return std::nullopt;
    }
    if (!isWebScheme(target->scheme)) {
        refusal = "Only http and https addresses are fetched: \"" + address + "\"";
        return std::nullopt;
    }
    return target;
}

std::optional<UrlParts> redirectTarget(const std::string& hopUrl, const std::string& location,
                                       std::string& refusal) {
    std::string error;
    auto next = resolveLocation(hopUrl, encodeUnsafeBytes(location), error);
    if (!next) {
        refusal = "Bad redirect to \"" + location + "\": " + error;
        return std::nullopt;
    }
    if (!isWebScheme(next->scheme)) {
        refusal = "Redirect to \"" + next->url +
                  "\" refused: only http and https addresses are followed";
        return std::nullopt;
    }
    // Read once more as the next request will read it: a host written with escapes ("//%3027")
    // is decoded after libcurl has read it as a name, and read again "027" is the address
    // 0.0.0.23. The hop goes where the address it reports says.
    std::string unread;
    auto asked = requestTarget(next->url, unread);
    if (!asked || asked->scheme != next->scheme) {
        refusal = "Bad redirect to \"" + location + "\": " +
                  (asked ? "its address reads as another scheme" : unread);
        return std::nullopt;
    }
    return asked;
}
