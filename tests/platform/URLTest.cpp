// The Foundation stand-in's URLs: what is a URL, its parts, escapes, and relative references
// resolved as RFC 3986 resolves them.
#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

using Platform::Foundation::URL;

TEST(URL, ValidityAndParts)
{
    // Text must be escaped before it can be a URL: blanks, quotes, angle brackets and raw
    // non-ASCII bytes are refused, as is a second '#'. A '%' needs two hex digits after it, which
    // "%.h" and a final "%2" lack.
    for (const char* bad : {"itss://chm/a b.htm", "itss://chm/a\"b", "itss://chm/50%.htm", "itss://chm/%2",
                            "a#b#c", "itss://chm/\xC3\xA4.htm", "x<y", "tab\there"})
        EXPECT_FALSE(URL::URLWithString(bad)) << bad;

    const auto url = URL::URLWithString("itss://chm/dir/page.HTM;type=a?q=1#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "itss");
    EXPECT_EQ(url->host(), "chm");
    // The path ends before the ';', so the parameter string does not disturb the extension, whose
    // case is kept.
    EXPECT_EQ(url->path(), "/dir/page.HTM");
    EXPECT_TRUE(url->hasParameterString());
    EXPECT_EQ(url->parameterString(), "type=a");
    EXPECT_EQ(url->query(), "q=1");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->pathExtension(), "HTM");
    EXPECT_EQ(url->absoluteString(), "itss://chm/dir/page.HTM;type=a?q=1#top");

    const auto escaped = URL::URLWithString("itss://chm/a%20b.htm");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->path(), "/a%20b.htm"); // escapes stay as written
    // User and port are not part of the host.
    EXPECT_EQ(URL::URLWithString("http://user@host.invalid:8080/x")->host(), "host.invalid");
    // A relative reference is valid by itself; its missing scheme reads as an empty string.
    EXPECT_EQ(URL::URLWithString("relative/page.htm")->scheme(), "");
}

TEST(URL, ResolvesReferences)
{
    // RFC 3986, 5.4: the normal and abnormal examples against its base.
    const auto base = URL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    // A relative path replaces the last segment of /b/c/d, then dot segments are removed: "../g"
    // becomes /b/c/../g and so /b/g. Going up too far stops at the root. In "g;x=1/../y" the whole
    // segment "g;x=1" is dropped by the "..", giving /b/c/y.
    const char* cases[][2] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"./../g", "http://a/b/g"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"itss://chm/x", "itss://chm/x"},
    };
    for (const auto& c : cases) {
        const auto resolved = base->resolve(c[0]);
        ASSERT_TRUE(resolved) << c[0];
        EXPECT_EQ(resolved->absoluteString(), c[1]) << c[0];
    }
    // An invalid reference yields no URL even against a valid base.
    EXPECT_FALSE(base->resolve("a b"));
}

TEST(URL, PercentEscapes)
{
    using Platform::Foundation::addingPercentEscapes;
    using Platform::Foundation::replacingPercentEscapes;
    EXPECT_EQ(addingPercentEscapes("page one.htm"), "page%20one.htm");
    // Delimiters are left alone, so their meaning in a URL survives.
    EXPECT_EQ(addingPercentEscapes("a/b#c?d;e"), "a/b#c?d;e");
    EXPECT_EQ(addingPercentEscapes("50% \"ä\""), "50%25%20%22%C3%A4%22");
    // An escaped slash becomes a plain one, so a path has to be split into segments before it is
    // unescaped, not after. Hex digits may be in either case.
    EXPECT_EQ(replacingPercentEscapes("a%20b%2Fc%c3%a4"), "a b/cä");
    // A '%' without two hex digits after it is kept as text, not treated as an error.
    EXPECT_EQ(replacingPercentEscapes("100%"), "100%");
    EXPECT_EQ(replacingPercentEscapes("%zz%4"), "%zz%4");
    EXPECT_EQ(replacingPercentEscapes("%C3"), std::nullopt);    // half a character
    EXPECT_EQ(replacingPercentEscapes("%C0%AF"), std::nullopt); // an overlong form
}
