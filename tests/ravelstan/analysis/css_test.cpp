// Stylesheet references: which texts are references, where each lies, what
// it means, and how a new one is written in the old one's form.
#include <gtest/gtest.h>

#include <string>

#include "ravelstan/analysis/css.h"

namespace {

// The references of css as "import|url quote meaning [as written]".
std::string Refs(const std::string &css)
{
    std::string out;
    for (const CssRef &r : CssReferences(css)) {
        out += r.Import ? "import " : "url ";
        out += r.Quote ? std::string(1, r.Quote) : std::string("-");
        out += " " + r.Url + " [" + css.substr(r.Start, r.End - r.Start) + "]\n";
    }
    return out;
}

TEST(CssReferences, ImportsAndUrls)
{
    EXPECT_EQ(Refs("@import url(\"a.css\") print; @import 'b.css'; @IMPORT c.css;\n"
                   ".x { background: URL( d.png ) no-repeat; src: url('e.woff2') }"),
              "import \" a.css [a.css]\nimport ' b.css [b.css]\nurl - d.png [d.png]\nurl ' e.woff2 [e.woff2]\n");
    // Only the string right behind @import is a stylesheet.
    EXPECT_EQ(Refs("@import /* c */ \"a.css\"; .y { content: \"b.css\" } @media x { @import x \"c.css\"; }"),
              "import \" a.css [a.css]\n");
}

TEST(CssReferences, WhatIsNoReference)
{
    // Comments, other strings, other functions, empty and broken url()s.
    EXPECT_EQ(Refs("/* url(a.png) */ .y { content: \"url(b.png)\"; x: myurl(c.png) -url(d.png) url() "
                   "url( ) url(e f.png) url(g\"h.png) url(i(.png) } url(j.png"),
              "url - j.png [j.png]\n");
    // A string broken by a line end is none, and the next line goes on.
    EXPECT_EQ(Refs("@import \"a.css\n.z { background: url(k.png) }"), "url - k.png [k.png]\n");
    // An unclosed comment hides the rest.
    EXPECT_EQ(Refs("/* url(a.png)"), "");
}

TEST(CssReferences, EscapesAreDecoded)
{
    EXPECT_EQ(Refs("a { b: url(x\\(1\\).png) url(\"q\\\"\\\nr.png\") u\\72l(s.png) url(\\74 .png) }"),
              "url - x(1).png [x\\(1\\).png]\nurl \" q\"r.png [q\\\"\\\nr.png]\n"
              "url - s.png [s.png]\nurl - t.png [\\74 .png]\n");
}

}  // namespace
