// Reading an attribute value as a browser does: character references, then white space.
#include "attribute_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* in;
    const char* out;
};

TEST(AttributeValue, CharacterReferences) {
    const Case cases[] = {
        // the forms that decode
        {"a=1&amp;b=2", "a=1&b=2"},
        {"&#38;", "&"},
        {"&#0038;", "&"}, // leading zeros
        {"&#x26;", "&"},
        {"&#X26;", "&"},
        {"&#x2f;&#x2F;&#X2f;", "///"}, // hex digits in any case
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&AMP;&LT;&GT;&QUOT;", "&<>\""},
        {"a&nbsp;b", "a\xc2\xa0" "b"},
        {"caf&#233;&#xE9;", "caf\xc3\xa9\xc3\xa9"},
        {"&#x20AC;", "\xe2\x82\xac"},
        {"&#x1F600;", "\xf0\x9f\x98\x80"},
        {"&#x10FFFF;", "\xf4\x8f\xbf\xbf"},
        {"&#1;&#x7F;", "\x01\x7f"},
        {"&amp;amp;", "&amp;"}, // decoded once, never again
        {"&amp;&amp;", "&&"},
        {"&&amp;", "&&"},
        // what stays as written
        {"a=1&b=2", "a=1&b=2"},
        {"&amp", "&amp"},         // no ";"
        {"&ampx=2", "&ampx=2"},   // no ";": a query name, not a reference
        {"&#38", "&#38"},
        {"&copy;", "&copy;"},     // not a name addresses use
        {"&Amp;&aMp;", "&Amp;&aMp;"}, // names are exact
        {"&;&#;&#x;&#X;", "&;&#;&#x;&#X;"},
        {"&#xg;&#a;&#-1;", "&#xg;&#a;&#-1;"},
        {"&#0;&#x0;&#00000;", "&#0;&#x0;&#00000;"}, // zero names no character
        {"&#xD800;&#xDFFF;&#55296;", "&#xD800;&#xDFFF;&#55296;"}, // surrogate halves
        {"&#x110000;&#1114112;", "&#x110000;&#1114112;"}, // past the last character
        {"&#99999999999999999999999999;", "&#99999999999999999999999999;"},
        {"&#xFFFFFFFFFFFFFFFFFFFF26;", "&#xFFFFFFFFFFFFFFFFFFFF26;"},
        {"&#x 26;", "&#x 26;"},
        {"&nbsp", "&nbsp"},
        {"&", "&"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeCharacterReferences(c.in), c.out) << c.in;
}

TEST(AttributeValue, TrimmedAfterDecoding) {
    const Case cases[] = {
        {" \t\r\n\fa b.gif \t\r\n\f", "a b.gif"}, // inner space stays
        {"&#32;a.gif&#10;", "a.gif"},             // references first, then the trim
        {"&#x09; &#13;", ""},
        {"\va.gif", "\va.gif"}, // a vertical tab is no HTML white space
        {"a&nbsp;", "a\xc2\xa0"}, // nor a no-break space
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attributeValue(c.in), c.out) << c.in;
    EXPECT_EQ(trimHtmlWhiteSpace("  x y  "), "x y");
}

} // namespace
