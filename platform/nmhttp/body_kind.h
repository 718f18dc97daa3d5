// What a reply's body is, judged from its Content-Type and, without one, from how the body
// begins; and which kinds a request wants read at all. A page request has no use for a PDF or
// a disc image: such a body is left on the wire once the headers have said what it is.
#pragma once

#include "reply_headers.h"

#include <string_view>

enum class BodyKind {
    Undecided,  // no type, and nothing but blanks of the body so far
    Page,       // text/html, application/xhtml+xml; or no type and a body that begins with "<"
    Stylesheet, // text/css
    Other       // anything else
};

enum class BodyWanted {
    Any,             // every body is read
    Page,            // pages only
    PageOrStylesheet // pages and stylesheets
};

// From the headers, and for a reply without a type, from the body's first bytes so far (a
// byte-order mark and blanks skipped): Undecided while they are all blanks.
BodyKind bodyKindOf(const ReplyHeaders& reply, std::string_view firstBytes);

// Whether a body of that kind is read. Only a final reply is judged: a redirect's or a login
// request's body is never the page.
bool bodyWanted(BodyWanted wanted, BodyKind kind);
bool bodyJudged(const ReplyHeaders& reply);
