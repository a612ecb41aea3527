// The scanner over whole documents: which attributes are rewritten and how,
// what is copied without scanning, and what is left alone. References are
// names in the page's own folder (the local name relative to the page is the
// name itself) or on another service (left as their absolute URL).
#include "scan_fixture.h"

namespace {

TEST_F(Scan, AnchorsGetQuotesAndKeepFragments)
{
    EXPECT_EQ(Store("<A HREF=foo.html#top>x</A>"), "<A HREF=\"foo.html#top\">x</A>");
    EXPECT_EQ(Store("<a href='bar.html'>"), "<a href=\"bar.html\">");
    EXPECT_EQ(Store("<a  name=n\thref = \"baz.html\" >"), "<a  name=n\thref =\"baz.html\" >");
    // Broken quoting comes out well formed.
    EXPECT_EQ(Store("<a href=\"one.html>1</a>"), "<a href=\"one.html\">1</a>");
    EXPECT_EQ(Store("<a href=two.html\">2</a>"), "<a href=\"two.html\">2</a>");
}

TEST_F(Scan, QuoteChoiceFollowsTheNewText)
{
    // Links one level down are not followed: written as absolute URLs.
    Settings.RestrictDepth = 1;
    EXPECT_EQ(Store("<a href=\"say&quot;hi.html\">"), "<a href='http://h/d/say\"hi.html'>");
    // Both quotes inside: bare, with what would end the value as references.
    EXPECT_EQ(Store("<a href=\"a&quot;b'c d.html?x&amp;y\">"), "<a href=http://h/d/a\"b'c&#32;d.html?x&amp;y>");
    Settings.RestrictDepth = 0;
    // References to other services stay as written.
    EXPECT_EQ(Store("<a href='ftp://h/say\"hi'>"), "<a href='ftp://h/say\"hi'>");
    EXPECT_EQ(Store("<a href=\"javascript:go('x/../y')\">"), "<a href=\"javascript:go('x/../y')\">");
    // A script entity is its own text, written bare.
    EXPECT_EQ(Store("<a href=\"&{go('a\\\\b', 1 &amp;&amp; 2)};\">"), "<a href=&{go('a\\\\b', 1 &amp;&amp; 2)};>");
}

TEST_F(Scan, RemoveRestrictedDropsUnfollowedReferences)
{
    Settings.RemoveRestricted = 1;
    EXPECT_EQ(Store("<a href=ftp://h/x title=t>x</a>"), "<a  title=t>x</a>");
    EXPECT_EQ(Store("<img src=\"news:group\">"), "<img >");
    Settings.RemoveRestricted = 0;
    EXPECT_EQ(Store("<a href=ftp://h/x title=t>"), "<a href=ftp://h/x title=t>");
}

TEST_F(Scan, ImagesFramesAndOtherHrefs)
{
    EXPECT_EQ(Store("<img lowsrc=b.gif src=a.gif>"), "<img lowsrc=\"b.gif\" src=\"a.gif\">");
    EXPECT_EQ(Store("<img src=a.gif usemap=#m>"), "<img src=\"a.gif\" usemap=#m>");
    EXPECT_EQ(Store("<IMG DYNSRC=v.avi>"), "<IMG DYNSRC=\"v.avi\">");
    EXPECT_EQ(Store("<body background=bg.gif bgsound=s.wav>"),
              "<body background=\"bg.gif\" bgsound=\"s.wav\">");
    EXPECT_EQ(Store("<frame src=f.html><iframe src=g.html>"), "<frame src=\"f.html\"><iframe src=\"g.html\">");
    EXPECT_EQ(Store("<link rel=stylesheet href=s.css><area href=r.html>"),
              "<link rel=stylesheet href=\"s.css\"><area href=\"r.html\">");
    EXPECT_EQ(Store("<img alt=\"see src=foo\" src=bar.gif>"), "<img alt=\"see src=foo\" src=\"bar.gif\">");
    // A bare href leaves the title alone.
    EXPECT_EQ(Store("<a href title=\"Tip\">"), "<a href title=\"Tip\">");
    // background belongs to body only.
    EXPECT_EQ(Store("<td background=t.gif>"), "<td background=t.gif>");
}

TEST_F(Scan, ImagesAndLinksReachTheirQueues)
{
    Store("<img src=a.gif lowsrc=b.gif usemap=#m><frame src=f.html><a href=x.html>"
          "<a href=x.html><object data=o.dat><body background=bg.gif><img dynsrc=v.avi>"
          "<iframe src=i.html><link href=s.css><!-- #include virtual=inc.html -->"
          "<applet code=A.class><param valuetype=ref value=p.dat><param value=q.dat>"
          "<form action=f.cgi><script src=x.js></script><embed src=e.gif>");
    NEEDS_QUEUE();
    for (const char *image : {"/d/a.gif", "/d/b.gif", "/d/o.dat", "/d/bg.gif", "/d/v.avi", "/d/A.class",
                              "/d/p.dat", "/d/e.gif"})
        EXPECT_NE(Queued(Images, image), nullptr) << image;
    for (const char *link : {"/d/f.html", "/d/x.html", "/d/i.html", "/d/s.css", "/d/inc.html"})
        EXPECT_NE(Queued(Html, link), nullptr) << link;
    EXPECT_EQ(Count(Images), 8);
    EXPECT_EQ(Count(Html), 6);  // the page, and x.html once
}

TEST_F(Scan, FormsAndScriptSourcesPointAtTheServer)
{
    EXPECT_EQ(Store("<form method=get action=cgi/find.cgi#res>"),
              "<form method=get action=\"http://h/d/cgi/find.cgi#res\">");
    EXPECT_EQ(Store("<FORM ACTION='/search'>"), "<FORM ACTION=\"http://h/search\">");
    EXPECT_EQ(Store("<script src=js/x.js></script>"), "<script src=\"http://h/d/js/x.js\"></script>");
    // An empty action submits to the page itself.
    EXPECT_EQ(Store("<form action=\"\">"), "<form action=\"http://h/d/page.html\">");
    EXPECT_EQ(Store("<form action=#f>"), "<form action=\"http://h/d/page.html#f\">");
    EXPECT_EQ(Html->Next, nullptr);
    EXPECT_EQ(Images, nullptr);
}

TEST_F(Scan, ScriptAndExampleBlocksAreNotScanned)
{
    std::string script = "<script language=\"JavaScript1.2\">\nif (a<b) document.write('<img src=i.gif>');\n"
                         "x = '<a href=y.html>';\n</SCRIPT >";
    EXPECT_EQ(Store(script + "<a href=n.html>"), script + "<a href=\"n.html\">");
    EXPECT_EQ(Images, nullptr);
    std::string log = Logged();
    EXPECT_NE(log.find("  <li>Inline script: Language is JavaScript1.2\n"), std::string::npos);

    std::string bare = "<script>var s = \"</scriptx>\";</script>";
    EXPECT_EQ(Store(bare + "<img src=j.gif>"), bare + "<img src=\"j.gif\">");
    EXPECT_NE(Logged().find("  <li>Inline script: Language is unknown (probably JavaScript)\n"),
              std::string::npos);

    std::string xmp = "<XMP><a href=z.html></xmp>";
    EXPECT_EQ(Store(xmp + "<a href=w.html>"), xmp + "<a href=\"w.html\">");
    EXPECT_NE(Logged().find("  <li>Example code skipped.\n"), std::string::npos);

    // A script that never ends is copied to the end of the document.
    std::string open = "<script>if (a<b) { <img src=k.gif>";
    EXPECT_EQ(Store(open), open);
}

TEST_F(Scan, BaseTagSetsTheBaseAndLeavesTheStoredTag)
{
    int tags = 0;
    EXPECT_EQ(Store("<base href=\"http://other/x/y.html#f\" target=_top>", &tags), "<base  target=_top>");
    EXPECT_EQ(tags, 1);
    EXPECT_STREQ(Dstrval(STR_BASE), "http://other/x/y.html");
    EXPECT_NE(Logged().find("  <br>BASE URL is http://other/x/y.html<br>"), std::string::npos);
    // Later references resolve against it.
    EXPECT_EQ(Store("<form action=q.cgi>"), "<form action=\"http://other/x/q.cgi\">");
}

TEST_F(Scan, CommentsInDefaultMode)
{
    // Copied whole, '>' and tags inside included; the next tag is scanned.
    std::string c = "<!-- a > b <img src=i.gif> -->";
    EXPECT_EQ(Store(c + "<a href=q.html>"), c + "<a href=\"q.html\">");
    EXPECT_EQ(Store("<!-- x ---><a href=r.html>"), "<!-- x ---><a href=\"r.html\">");
    EXPECT_EQ(Store("<!----><a href=s.html>"), "<!----><a href=\"s.html\">");
    // "-- >" does not end a comment; the next "-->" does.
    c = "<!-- a -- > <a href=t.html> -->";
    EXPECT_EQ(Store(c + "<a href=u.html>"), c + "<a href=\"u.html\">");
    EXPECT_EQ(Logged().find("Missing end-comment"), std::string::npos);
}

TEST_F(Scan, CommentWithoutEnd)
{
    // Taken as ended at its first '>': what follows is scanned.
    EXPECT_EQ(Store("<!-- a -- > <a href=v.html> b"), "<!-- a -- > <a href=\"v.html\"> b");
    EXPECT_NE(Logged().find("<br><B>Error: Missing end-comment tag</B>\n"), std::string::npos);
    EXPECT_EQ(Store("<p><!-- never ends"), "<p><!-- never ends");
    // Many unclosed comments: each is reported, none is lost.
    std::string many;
    for (int i = 0; i < 300; i++)
        many += "<!-- c" + std::to_string(i) + " > <a href=m.html>";
    std::string want;
    for (int i = 0; i < 300; i++)
        want += "<!-- c" + std::to_string(i) + " > <a href=\"m.html\">";
    EXPECT_EQ(Store(many), want);
}

TEST_F(Scan, CommentsInStrictMode)
{
    Settings.CommentTag = 'S';
    EXPECT_EQ(Store("<!-- <a href=x.html> --><a href=y.html>"), "<!-- <a href=\"x.html\"> --><a href=\"y.html\">");
    EXPECT_EQ(Store("<!-- a > b --> <img src=i.gif>"), "<!-- a > b --> <img src=\"i.gif\">");
    EXPECT_EQ(Logged().find("Missing end-comment"), std::string::npos);
    EXPECT_EQ(Store("<!-- to the end"), "<!-- to the end");
    EXPECT_EQ(Store("<!-- a -- > <a href=v.html> -->"), "<!-- a -- > <a href=\"v.html\"> -->");
    EXPECT_EQ(Logged().find("Missing end-comment"), std::string::npos);
}

TEST_F(Scan, TokenCountsWhatItTookFromTheResponse)
{
    // The text behind the '<' that saving has read; the rest stays unread.
    auto take = [&](const std::string &text, std::string *rest) {
        Store("");
        fclose(doc->Stream);
        doc->Stream = tmpfile();
        fwrite(text.data(), 1, text.size(), doc->Stream);
        rewind(doc->Stream);
        int flag = -1;
        int n = ProcessToken(doc, nullptr, &flag);
        rest->clear();
        int c;
        while ((c = getc(doc->Stream)) != EOF)
            *rest += (char)c;
        return n * 10 + flag;
    };
    std::string rest;
    EXPECT_EQ(take("p class=x>after", &rest), 100);
    EXPECT_EQ(rest, "after");
    EXPECT_EQ(take("a href=x.html>after", &rest), 141);
    EXPECT_EQ(rest, "after");
    EXPECT_EQ(take("b<i>", &rest), 10);
    EXPECT_EQ(rest, "<i>");
    EXPECT_EQ(take("!-- a > b -->after", &rest), 131);
    EXPECT_EQ(rest, "after");
    EXPECT_EQ(take("!-- a > b", &rest), 71);
    EXPECT_EQ(rest, " b");
    EXPECT_EQ(take("script>x<y</script>after", &rest), 191);
    EXPECT_EQ(rest, "after");
}

TEST_F(Scan, ServerSideIncludes)
{
    EXPECT_EQ(Store("<!-- #include virtual=inc.html -->"), "<!-- #include virtual=\"inc.html\" -->");
    // Without the space it is an ordinary comment.
    EXPECT_EQ(Store("<!--#include virtual=inc.html -->"), "<!--#include virtual=inc.html -->");
}

TEST_F(Scan, ObjectsAppletsAndParams)
{
    int tags = 0;
    EXPECT_EQ(Store("<object classbase=cls classid=X.class data=\"d.dat\">", &tags),
              "<object  classid=cls/X.class data=\"cls/d.dat\">");
    EXPECT_EQ(tags, 1);
    // A base that ends in '/', and references with a service or host.
    EXPECT_EQ(Store("<OBJECT CLASSBASE=\"j/\" CLASSID=\"ftp://h/Y.class\" CODE=Z.class>"),
              "<OBJECT  CLASSID=\"ftp://h/Y.class\" CODE=j/Z.class>");
    EXPECT_EQ(Store("<applet classbase=j code=A.class codebase=x>"), "<applet  code=j/A.class codebase=x>");
    // A new text that needs quotes gets them.
    EXPECT_EQ(Store("<applet code=ftp://h/a'b>"), "<applet code=ftp://h/a'b>");
    EXPECT_EQ(Store("<applet code='ftp://h/a\"b'>"), "<applet code='ftp://h/a\"b'>");
    EXPECT_EQ(Store("<applet code=\"ftp://h/a'b\">"), "<applet code=\"ftp://h/a'b\">");

    Dstrcpy(STR_OBJREF, "untouched");
    EXPECT_EQ(Store("<param name=a valuetype=data value=p.dat>"), "<param name=a valuetype=data value=p.dat>");
    EXPECT_STREQ(Dstrval(STR_OBJREF), "untouched");
    EXPECT_EQ(Store("<PARAM NAME=a VALUETYPE=Ref VALUE=\"p.dat\">"), "<PARAM NAME=a VALUETYPE=Ref VALUE=\"p.dat\">");
    EXPECT_STREQ(Dstrval(STR_OBJREF), "p.dat");
}

TEST_F(Scan, ObjectsWithoutXObject)
{
    Settings.XObject = 0;
    EXPECT_EQ(Store("<applet classbase=j code=A.class>"), "<applet classbase=j code=A.class>");
    EXPECT_EQ(Store("<object classid=X.class data=d.dat>"), "<object classid=X.class data=d.dat>");
    EXPECT_EQ(Store("<param valuetype=ref value=p.dat>"), "<param valuetype=ref value=p.dat>");
    EXPECT_EQ(Html->Next, nullptr);
    EXPECT_EQ(Images, nullptr);
}

TEST_F(Scan, OtherTagsAndTextPassUnchanged)
{
    std::string page = "<!DOCTYPE html>\n<html><head><title>T</title></head>\n"
                       "<body class=\"x\"><p>a &lt; b <blink foo=bar></blink></p>\n"
                       "<table><tr><td width=3>&{x};</td></tr></table>< p>3 < 4 > 2</a></body></html>\n";
    int tags = 0;
    EXPECT_EQ(Store(page, &tags), page);
    EXPECT_EQ(tags, 0);
    // A '<' before the tag's '>' starts the next tag.
    EXPECT_EQ(Store("<b<a href=c.html>t"), "<b<a href=\"c.html\">t");
}

TEST_F(Scan, DocumentEndingInsideATag)
{
    EXPECT_EQ(Store("<p>text <a href=\"x.html"), "<p>text <a href=\"x.html\"");
    EXPECT_EQ(Store("<img src=a.gif"), "<img src=\"a.gif\"");
    EXPECT_EQ(Store("<a href="), "<a href=\"\"");
    EXPECT_EQ(Store("<"), "<");
    EXPECT_EQ(Store("<p"), "<p");
}

TEST_F(Scan, HostileText)
{
    // An enormous value, thousands of links, bytes of every kind.
    std::string big(300000, 'v');
    EXPECT_EQ(Store("<form action=" + big + ">"), "<form action=\"http://h/d/" + big + "\">");
    std::string links, want;
    for (int i = 0; i < 3000; i++) {
        links += "<a href=l" + std::to_string(i) + ".html>";
        want += "<a href=\"l" + std::to_string(i) + ".html\">";
    }
    EXPECT_EQ(Store(links), want);
    std::string bytes;
    for (int i = 1; i < 256; i++)
        bytes += (char)i;
    std::string out = Store("<p " + bytes + bytes + "<a href=x.html>");
    EXPECT_NE(out.find("<a href=\"x.html\">"), std::string::npos);
    // A tag that never closes, longer than any tag is read.
    std::string endless = "<p title=" + std::string(1500000, 't');
    EXPECT_EQ(Store(endless), endless);
    // Blocks and comments longer than any read piece.
    std::string longScript = "<script>" + std::string(20000, 's') + "</script>";
    EXPECT_EQ(Store(longScript + "<a href=z.html>"), longScript + "<a href=\"z.html\">");
    std::string longComment = "<!-- " + std::string(20000, '-') + "<b>" + std::string(9000, 'c') + " -->";
    EXPECT_EQ(Store(longComment + "<a href=z.html>"), longComment + "<a href=\"z.html\">");
    // An unclosed script entity swallows what follows, nothing more.
    std::string entity = "<a title=\"&{x\" href=e.html><b>" + std::string(20000, 'e');
    out = Store(entity);
    EXPECT_EQ(out.size(), entity.size() + 2);
}

}  // namespace
