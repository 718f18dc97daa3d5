// The pages the large-page benchmark serves, written as files for nginx: one page of many links
// in lower case and the same page in upper case, and one large page of links to itself, which
// keeps a walk's scan busy for seconds without a request.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace large_pages {

// `count` links `<a href="NAME">x</a>`, one a line, in a page named NAME in `folder`; tags and
// attribute names in lower case (no "H" anywhere) or in upper case (`<A HREF="NAME">x</A>`).
// Returns the page's size in bytes.
std::size_t writeLinks(const std::filesystem::path& folder, const std::string& name,
                       std::size_t count, bool upperCase);

// Links to the page itself, `href="NAME"` one a line, as many as fit in about `bytes` (the text
// scan takes an HREF wherever it stands: the most links a page of that size can hold); returns
// their count.
std::size_t writeSelfLinksOfSize(const std::filesystem::path& folder, const std::string& name,
                                 std::size_t bytes);

} // namespace large_pages
