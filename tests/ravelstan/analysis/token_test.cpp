// Attribute positions: names, separators, the quoting forms of values,
// fragments and script entities.
#include <gtest/gtest.h>

#include <string>

#include "ravelstan/analysis/html.h"

namespace {

struct Found {
    bool ok;
    std::string name, value, fragment, rest;
};

// The attribute's name as written, its value, its fragment and what follows
// the attribute.
Found Find(const std::string &text, const char *tag, const char *attribute)
{
    TokenPos p;
    Found f{};
    f.ok = FindToken(text.c_str(), tag, attribute, "=", &p) == 1;
    if (f.ok && *attribute) {
        f.name = text.substr(p.AttrStart, p.AfterSep - p.AttrStart);
        f.value = text.substr(p.ValueStart, p.ValueEnd - p.ValueStart);
        f.fragment = text.substr(p.FragStart, p.ValueEnd - p.FragStart);
        f.rest = text.substr(p.AttrEnd);
    }
    return f;
}

TEST(FindToken, QuotingForms)
{
    Found f = Find("a href=\"x.html\" name=n>", "a", "href");
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.name, "href=");
    EXPECT_EQ(f.value, "x.html");
    EXPECT_EQ(f.rest, " name=n>");

    f = Find("a href='it\"s.html'>", "a", "href");
    EXPECT_EQ(f.value, "it\"s.html");
    EXPECT_EQ(f.rest, ">");

    f = Find("a href=x.html name=n>", "a", "href");
    EXPECT_EQ(f.value, "x.html");
    EXPECT_EQ(f.rest, " name=n>");

    f = Find("a href=x.html>", "a", "href");
    EXPECT_EQ(f.value, "x.html");
    EXPECT_EQ(f.rest, ">");

    // Spaces around the separator and inside the quotes.
    f = Find("A\tHREF  =  \"  x.html\" >", "a", "href");
    EXPECT_EQ(f.name, "HREF  =");
    EXPECT_EQ(f.value, "x.html");
    EXPECT_EQ(f.rest, " >");
}

TEST(FindToken, BrokenQuotes)
{
    // An unclosed quote: the value ends as an unquoted one would.
    Found f = Find("a href=\"x.html>", "a", "href");
    EXPECT_EQ(f.value, "x.html");
    EXPECT_EQ(f.rest, ">");
    f = Find("a href=\"x.html title=t>", "a", "href");
    EXPECT_EQ(f.value, "x.html");
    EXPECT_EQ(f.rest, " title=t>");
    // A stray closing quote on an unquoted value is not part of it.
    f = Find("a href=x.html\">", "a", "href");
    EXPECT_EQ(f.value, "x.html");
    EXPECT_EQ(f.rest, ">");
    // Inside quotes '<' and '>' are part of the value; an empty value stays
    // empty.
    f = Find("img title=\"<-\" src=\"../i/left.gif\">", "img", "src");
    EXPECT_EQ(f.value, "../i/left.gif");
    f = Find("a href=\"#<sat>\" x>", "a", "href");
    EXPECT_EQ(f.fragment, "#<sat>");
    EXPECT_EQ(f.rest, " x>");
    f = Find("form action=\"\" method=\"get\">", "form", "action");
    EXPECT_EQ(f.value, "");
    EXPECT_EQ(f.rest, " method=\"get\">");
    // A numeric reference is no fragment.
    f = Find("a href=\"?a=1&#38;b=2#f\">", "a", "href");
    EXPECT_EQ(f.fragment, "#f");
    // Empty values; the tag's '>' is never taken into a value.
    f = Find("a href=\"\">", "a", "href");
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.value, "");
    EXPECT_EQ(f.rest, ">");
    f = Find("a href=>", "a", "href");
    EXPECT_EQ(f.value, "");
    EXPECT_EQ(f.rest, ">");
    f = Find("a href='\">", "a", "href");
    EXPECT_EQ(f.value, "");
    EXPECT_EQ(f.rest, ">");
    // The text ends inside the value.
    f = Find("a href=\"x.html", "a", "href");
    EXPECT_EQ(f.value, "x.html");
    EXPECT_EQ(f.rest, "");
    f = Find("a href=", "a", "href");
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.value, "");
}

TEST(FindToken, FragmentsAndEntities)
{
    Found f = Find("a href=foo.html#top>", "a", "href");
    EXPECT_EQ(f.value, "foo.html#top");
    EXPECT_EQ(f.fragment, "#top");
    f = Find("a href=\"#a#b\">", "a", "href");
    EXPECT_EQ(f.fragment, "#a#b");
    f = Find("a href=x.html>", "a", "href");
    EXPECT_EQ(f.fragment, "");

    // A script entity runs through its "};", spaces and all.
    f = Find("a href=&{go(1, 2)}; title=t>", "a", "href");
    EXPECT_EQ(f.value, "&{go(1, 2)};");
    EXPECT_EQ(f.rest, " title=t>");
    f = Find("a href=\"&{x};\">", "a", "href");
    EXPECT_EQ(f.value, "&{x};");
    EXPECT_EQ(f.rest, ">");
    f = Find("a href=&{x;y>", "a", "href");
    EXPECT_EQ(f.value, "&{x;");
    f = Find("a href=&{x}", "a", "href");
    EXPECT_EQ(f.value, "&{x}");
    f = Find("a href=&{x", "a", "href");
    EXPECT_EQ(f.value, "&{x");
}

TEST(FindToken, NamesAndWords)
{
    EXPECT_TRUE(Find("IMG SRC=a.gif>", "img", "src").ok);
    EXPECT_FALSE(Find("abbr href=x>", "a", "href").ok);
    EXPECT_FALSE(Find("a>", "a", "href").ok);
    EXPECT_FALSE(Find("a>", "a", "").ok);
    EXPECT_TRUE(Find("object data=x>", "object", "").ok);
    EXPECT_TRUE(Find("<<a href=x>", "a", "href").ok);
    EXPECT_FALSE(Find("1a href=x>", "", "href").ok);
    EXPECT_FALSE(Find(" a href=x>", "", "href").ok);
    EXPECT_FALSE(Find("", "", "").ok);
    EXPECT_TRUE(Find("/a href=x>", "", "href").ok);
    EXPECT_TRUE(Find("!-- #include virtual=\"x\" -->", "!--", "#include").ok);
    EXPECT_FALSE(Find("!--#include virtual=\"x\" -->", "!--", "#include").ok);

    // A longer name that starts with the attribute's is another attribute.
    Found f = Find("a hreflang=en href=x.html>", "a", "href");
    EXPECT_EQ(f.value, "x.html");
    EXPECT_FALSE(Find("img lowsrc=b.gif>", "img", "src").ok);
    f = Find("img lowsrc=b.gif src=a.gif>", "", "src");
    EXPECT_EQ(f.value, "a.gif");
    // Words inside a quoted value are not attributes.
    f = Find("img alt=\"see src=foo\" src=bar.gif>", "img", "src");
    EXPECT_EQ(f.value, "bar.gif");
    f = Find("img alt = 'a src=b' title=\"x\" src=c.gif>", "img", "src");
    EXPECT_EQ(f.value, "c.gif");
    EXPECT_FALSE(Find("img alt=\"src=foo\">", "img", "src").ok);
    // An unclosed quote ends nothing.
    f = Find("img alt=\"see src=d.gif>", "img", "src");
    EXPECT_EQ(f.value, "d.gif");
    // A name without its separator has no value, and does not take the
    // next attribute's.
    EXPECT_FALSE(Find("a href>", "a", "href").ok);
    EXPECT_FALSE(Find("a href title=x>", "a", "href").ok);
    EXPECT_FALSE(Find("img src-x=y>", "img", "src").ok);
    f = Find("a href title=x href=y.html>", "a", "href");
    EXPECT_EQ(f.value, "y.html");
    f = Find("a href\n=\ny.html>", "a", "href");
    EXPECT_EQ(f.value, "y.html");
}

}  // namespace
