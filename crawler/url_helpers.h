// Small routines on plain address and path texts, used by the walk, the page scanner, the
// picture download and the status texts. They know nothing of HTTP; an address normally begins
// with a scheme ("http://" or "https://", any letter case) and the cutting rules count from the
// end of that scheme's "://". Only those two make a text an address of its own: "http_logo.gif"
// is a name like any other. The query and the fragment are no part of a page's directory, and
// whatever goes into a request (a found value, the typed start, a redirect's target) is first
// made fit for a request line by percentEncodeUnsafe.
#pragma once

#include <string>

// Position of the first case-insensitive match of `pattern` in `text` at or after `from`, or -1.
// Only ASCII letters are folded. An empty text gives -1; an empty pattern gives `from` for any
// text that still has a character there. `examined`, when given, grows by the bytes the search
// read, so a caller can bound its work.
long findNoCase(const std::string& text, const std::string& pattern, long from = 0,
                std::size_t* examined = nullptr);

// True when `text` begins (ends) with `part`, ASCII letters compared without regard to case.
bool startsWithNoCase(const std::string& text, const std::string& part);
bool endsWithNoCase(const std::string& text, const std::string& part);

// Length of the scheme and its "://" at the start of `address` ("http://" gives 7, "https://"
// 8); for a text without one, 7 (the length of "http://"), capped at the text's length.
std::size_t schemeEnd(const std::string& address);

// True for an address that begins with "http://" or "https://", in any letter case.
bool isAbsoluteAddress(const std::string& address);

// The scheme and host part: everything before the first "/" after the scheme, port and user
// part included. An address without such a "/" is returned whole.
std::string siteOf(const std::string& address);

// Same site: the scheme compared without regard to letter case, as schemes are defined; host
// and port exactly.
bool sameSite(const std::string& a, const std::string& b);

// The characters after the last "/"; the whole text when it has none.
std::string urlFileName(const std::string& address);

// The file-name part of a local path (after its last "/").
std::string pathFileName(const std::string& path);

// The directory of a page's address, against which its relative values are resolved. The
// query and the fragment go first and decide nothing ("http://h/d/x.html?a=1" and
// "http://h/d/x.html#s" give "http://h/d"); then the last segment of the path goes with its
// "/", as RFC 3986 merges a reference with its base: "http://h/d/page.php" and
// "http://h/d/x.html" give "http://h/d", "http://h/d" gives "http://h". An address ending in
// "/" names a folder and is left as it is, and so is one without a path.
void pageDirectory(std::string& address);
std::string pageDirectoryOf(std::string address);

// From the last "." to the end, the "." included; empty when the text has no ".".
std::string extensionOf(const std::string& text);

// True for an address ending in a picture name, in any letter case: ".jpg" or ".gif", and with
// `morePictureTypes` also ".jpeg", ".jpe" and ".png". The whole text is tested: callers pass
// the address without its fragment.
bool endsInPictureName(const std::string& address, bool morePictureTypes = false);

// True for a value that begins with a scheme (RFC 3986: a letter, then letters, digits, "+",
// "-" or ".", then ":") other than http or https: "file:///x", "javascript:go()", "data:...",
// "mk:@MSITStore:...", "mailto:a@b". Such a value names nothing the walk can fetch.
bool hasOtherScheme(const std::string& value);

// True for an address whose path (before a query or fragment) ends in ".css", in any case.
bool namesStylesheet(const std::string& address);

// Makes an address fit a request line: every space, control character (0x00-0x1F, 0x7F) and
// byte of 0x80 or more becomes "%XX" (upper-case hex), so a non-ASCII name goes out as its
// UTF-8 bytes. Nothing is refused, and what is already there stays: an existing "%" is not
// encoded again.
void percentEncodeUnsafe(std::string& address);

// Tidies the path of an absolute address in place: doubled slashes removed, "." segments
// dropped and every ".." step resolved against the segment before it, never climbing above
// the host (a closing "." or ".." names a folder: "a/b/.." is "a/"). The query and the
// fragment are left as they are.
void normalizeUrl(std::string& address);

// The address without its fragment ("#" and what follows): the fragment names a place in a
// document, never another document, and is never sent.
std::string withoutFragment(const std::string& address);

// Every run of slashes in the path (from the scheme's end up to a query or fragment) becomes one.
void collapseSlashes(std::string& address);
