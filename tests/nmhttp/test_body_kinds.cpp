// Which bodies a page request reads: a reply of another kind ends after its headers, as a
// success with nothing in Body; and the replies no request can go on from.
#include "body_kind.h"
#include "nmhttp.h"
#include "scripted_server.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace {

// A declared type settles the kind alone: "text/html" stays Page over "%PDF", and
// "application/pdf" stays Other over "<html>". The first bytes count only in the rows whose type
// is empty.
TEST(BodyKind, FromTheTypeOrTheFirstBytes) {
    struct Case {
        const char* type;
        const char* first;
        BodyKind kind;
    };
    // Letter case, outer spaces and anything after a semicolon don't change the match, but the
    // whole name must fit, so "text/htmlx" is Other. Untyped, a byte order mark and white space
    // are passed over; when nothing else has come, the answer is Undecided, not Other.
    const Case cases[] = {
        {"text/html", "%PDF", BodyKind::Page},
        {"Text/HTML; charset=utf-8", "", BodyKind::Page},
        {" application/xhtml+xml ", "", BodyKind::Page},
        {"text/css", "", BodyKind::Stylesheet},
        {"text/css;charset=UTF-8", "", BodyKind::Stylesheet},
        {"application/pdf", "<html>", BodyKind::Other},
        {"text/plain", "<html>", BodyKind::Other},
        {"application/x-iso9660-image", "", BodyKind::Other},
        {"text/htmlx", "", BodyKind::Other},
        {"", "<!DOCTYPE html>", BodyKind::Page},
        {"", "\xEF\xBB\xBF \r\n <html>", BodyKind::Page},
        {"", "%PDF-1.4", BodyKind::Other},
        {"", "  \n\t", BodyKind::Undecided},
        {"", "", BodyKind::Undecided},
    };
    for (const Case& c : cases) {
        ReplyHeaders reply;
        reply.status = 200;
        reply.contentType = c.type;
        EXPECT_EQ(bodyKindOf(reply, c.first), c.kind) << c.type << " / " << c.first;
    }
}

class BodyKinds_ : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    ScriptedServer server;
    TNMHTTP client;
    // With the mode off, Body receives the reply's text, which the tests compare; with it on, Body
    // names a file.
    void SetUp() override { client.InputFileMode = false; }
};

// A big body of the wrong kind costs its headers and the first piece at most, not the body.
TEST_F(BodyKinds_, PageRequestsReadOnlyPages) {
    // 4 << 20 is 4,194,304 bytes, four times the 1 << 20 limit checked below, so reading it whole
    // would fail.
    const std::string big(4 << 20, 'x');
    struct Case {
        const char* name;
        Reply reply;
        BodyWanted wanted;
        bool refused;
        BodyKind kind;
    };
    Reply pdf = Reply::picture(big, "application/pdf");
    Reply css = Reply::picture("a { background: url(a.gif) }", "text/css");
    // The empty type leaves the choice to the body, whose leading newline must be skipped in
    // judging yet kept in Body.
    Reply untyped = Reply::picture("\n<html>a page</html>", "");
    Reply plainNotFound = Reply::notFound();
    // The two 404 replies differ in type, so the pair shows that the status doesn't decide a
    // refusal.
    plainNotFound.contentType = "text/plain";
    Reply htmlNotFound = Reply::notFound();
    const Case cases[] = {
        {"a PDF", pdf, BodyWanted::Page, true, BodyKind::Other},
        {"a PDF, every body wanted", pdf, BodyWanted::Any, false, BodyKind::Other},
        {"a stylesheet where only pages are", css, BodyWanted::Page, true, BodyKind::Stylesheet},
        {"a stylesheet where one may be", css, BodyWanted::PageOrStylesheet, false,
         BodyKind::Stylesheet},
        {"no type, a body like a page", untyped, BodyWanted::Page, false, BodyKind::Page},
        {"a 404 in plain text", plainNotFound, BodyWanted::Page, true, BodyKind::Other},
        {"a 404 page", htmlNotFound, BodyWanted::Page, false, BodyKind::Page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One path and one client serve every case, so a refusal must not carry over into the next
        // request.
        server.set("/x", c.reply);
        client.AcceptBody = c.wanted;
        client.Get(server.url("/x"));
        EXPECT_EQ(client.bodyRefused(), c.refused);
        EXPECT_EQ(client.bodyKind(), c.kind);
        EXPECT_EQ(client.replyCode(), c.reply.status);
        if (c.refused) {
            // The PDF read in full just before the first stylesheet case leaves its text in Body,
            // so a refusal must also clear old text.
            EXPECT_EQ(client.Body, "");
            EXPECT_LT(client.bytesReceived(), 1 << 20);
        } else {
            EXPECT_EQ(client.Body, c.reply.body);
        }
    }
    // The next request is unharmed by the connection left behind.
    server.set("/y", Reply::page("next"));
    // AcceptBody is still Page from the last case, so this reply is judged too.
    client.Get(server.url("/y"));
    EXPECT_EQ(client.Body, "next");
    EXPECT_FALSE(client.bodyRefused());
}

// A redirect's body is never judged: the request goes on from it.
TEST_F(BodyKinds_, RedirectBodiesAreNotJudged) {
    Reply moved = Reply::redirect("/page");
    // Under BodyWanted::Page this type would be refused if the redirect's own body were judged.
    moved.contentType = "application/octet-stream";
    moved.body = "binary";
    server.set("/moved", moved);
    server.set("/page", Reply::page("arrived"));
    client.AcceptBody = BodyWanted::Page;
    client.Get(server.url("/moved"));
    EXPECT_EQ(client.Body, "arrived");
    EXPECT_FALSE(client.bodyRefused());
}

// A file body is always read, whatever AcceptBody says.
TEST_F(BodyKinds_, FileBodiesAreAlwaysRead) {
    TempDir dir;
    server.set("/a.gif", Reply::picture("GIF89a", "application/pdf"));
    client.InputFileMode = true;
    // Here Body is an input, the path to write to, so it must be set before Get; it still holds
    // that path when the file is read back.
    client.Body = dir.path() + "/a.gif";
    client.AcceptBody = BodyWanted::Page;
    client.Get(server.url("/a.gif"));
    EXPECT_FALSE(client.bodyRefused());
    EXPECT_EQ(fileBytes(client.Body), "GIF89a");
}

TEST_F(BodyKinds_, RepliesNoRequestCanGoOnFrom) {
    struct Case {
        const char* name;
        Reply reply;
        const char* error;
    };
    // Changing only the status of a page reply gives a 302 that names no target.
    Reply noLocation = Reply::page("moved");
    noLocation.status = 302;
    Reply emptyLocation = Reply::redirect("", 301);
    Reply hugeHeader = Reply::page("x");
    hugeHeader.header("X-Big", std::string(10 << 20, 'a'));
    const Case cases[] = {
        {"302 without a Location", noLocation, "Redirect (302) without a Location"},
        {"301 with an empty one", emptyLocation, "Redirect (301) without a Location"},
        {"a 10 MB header line", hugeHeader, "Reply header too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.set("/x", c.reply);
        try {
            client.Get(server.url("/x"));
            // Reached only when Get returns normally; without it, a missing error would pass
            // unnoticed. It doesn't throw, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const ESockError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

} // namespace
