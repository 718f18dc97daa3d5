#include "scan_address.h"

#include "url_helpers.h"

namespace {
// The scheme of the base with its ":" ("https:"), for a "//host/path" value; "http:" for a
// base that is no http or https address.
std::string schemeOf(const std::string& base) {
    return isAbsoluteAddress(base) ? base.substr(0, schemeEnd(base) - 2) : "http:";
}
} // namespace

bool leadsNowhere(const std::string& value) {
    return value.empty() || value[0] == '#' || hasOtherScheme(value);
}

std::string addressFrom(const std::string& base, const std::string& value) {
    std::string address;
    if (isAbsoluteAddress(value))
        address = value;
    else if (value.compare(0, 2, "//") == 0)
        address = schemeOf(base) + value; // another host, on the page's scheme
    else if (!value.empty() && value[0] == '/')
        address = siteOf(base) + value;
    else
        address = base + "/" + value;
    // Encoded first: encoding never makes a "/" or ".", and what normalizing counts stays put.
    percentEncodeUnsafe(address);
    normalizeUrl(address);
    return address;
}
