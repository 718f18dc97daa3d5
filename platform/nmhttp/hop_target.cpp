/*
 * Both functions encode the raw text, parse or resolve it, then let only web schemes through;
 * refusal is written only when the result is empty.
 */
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
    // The scheme is tested after resolving because a relative Location such as "/next" names none
    // and takes that of hopUrl; the message therefore quotes the resolved address.
    if (!isWebScheme(next->scheme)) {
        refusal = "Redirect to \"" + next->url +
                  "\" refused: only http and https addresses are followed";
        return std::nullopt;
    }
    return next;
}
