// Where the client may send a request: the address asked for, or the Location of a redirect
// read against the hop that received it. Only http and https are spoken, either way.
#pragma once

#include "url_parts.h"

#include <optional>
#include <string>

// The address a request goes to. Empty, with the text the request fails with, when the
// address is unreadable or not on the web.
std::optional<UrlParts> requestTarget(const std::string& address, std::string& refusal);

// The address a redirect leads to from hopUrl (the address of the hop as sent). Empty, with
// the text the request fails with, when the Location is unreadable or leads off the web.
std::optional<UrlParts> redirectTarget(const std::string& hopUrl, const std::string& location,
                                       std::string& refusal);
