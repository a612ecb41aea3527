// Values from documents and servers reach the shell as one unchanged word in
// every quoting context, and never run anything of their own.
#include "apps_fixture.h"

#include <vector>

namespace {

const std::vector<std::string> Hostile = {
    "$(touch MARK)",
    "`touch MARK`",
    "; touch MARK",
    "'; touch MARK; '",
    "\"; touch MARK; \"",
    "\\\"; touch MARK; \\\"",
    "'\\''; touch MARK; '\\''",
    "a\nb; touch MARK",
    "\ntouch MARK\n#",
    "*",
    "$HOME",
    "${HOME:-$(touch MARK)}",
    "a  b\tc",
    "\\",
    "'",
    "\"",
    "\\`",
    ")$(touch MARK)(",
    "|touch MARK",
    "&& touch MARK",
    ">MARK",
    "<MARK",
    "# c",
    "-n",
    "~root",
    "%r%u%%",
    "x=`touch MARK`",
    "",
};

// Templates with the value as %r, and what the command writes for value v.
struct Context {
    const char *name;
    const char *templ;
    std::string (*expect)(const std::string &v);
};

std::string Same(const std::string &v) { return v; }
std::string Braced(const std::string &v) { return "<" + v + ">"; }
std::string Ok(const std::string &) { return "ok"; }

const Context Contexts[] = {
    {"bare", "printf '%%s' %r > out", Same},
    {"single", "printf '%%s' '<%r>' > out", Braced},
    {"double", "printf '%%s' \"<%r>\" > out", Braced},
    {"assignment", "v=%r; printf '%%s' \"$v\" > out", Same},
    {"double $( bare )", "printf '%%s' \"$(printf '%%s' %r)\" > out", Same},
    {"double $( double )", "printf '%%s' \"$(printf '%%s' \"<%r>\")\" > out", Braced},
    {"bare $( single )", "printf '%%s' \"$(printf '%%s' '<%r>')\" > out", Braced},
    {"double ` bare `", "printf '%%s' \"`printf '%%s' %r`\" > out", Same},
    {"double ` single `", "printf '%%s' \"`printf '%%s' '<%r>'`\" > out", Braced},
    {"bare ` double `", "x=`printf '%%s' \"<%r>\"`; printf '%%s' \"$x\" > out", Braced},
    {"bare ` $( double ) `",
     "x=`printf '%%s' \"$(printf '%%s' \"<%r>\")\"`; printf '%%s' \"$x\" > out", Braced},
    {"bare ` double $( single ) `",
     "x=`printf '%%s' \"$(printf '%%s' '<%r>')\"`; printf '%%s' \"$x\" > out", Braced},
    {"subshell", "( printf '%%s' %r ) > out", Same},
    {"comment", "printf '%%s' ok > out # %r", Ok},
    {"comment behind a line continuation", "printf '%%s' ok > out;\\\n# %r", Ok},
    {"line continuation", "printf '%%s' \\\n%r > out", Same},
};

class Quoting : public AppsTest {};

TEST_F(Quoting, HostilePathsArriveUnchangedInEveryContext)
{
    for (const Context &c : Contexts) {
        for (const std::string &v : Hostile) {
            // Command substitution drops trailing line feeds, as it should.
            if (strstr(c.templ, "$(") || strchr(c.templ, '`'))
                if (!v.empty() && v.back() == '\n')
                    continue;
            unlink("out");
            unlink("MARK");
            SetPath(v);
            CommandRun(&url, c.templ);
            EXPECT_FALSE(Exists("MARK")) << c.name << " ran a command from [" << v << "]";
            EXPECT_EQ(ReadFile("out"), c.expect(v)) << c.name << " [" << v << "]";
        }
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(Quoting, HostileHostsAndUrls)
{
    std::string host = "x$(touch MARK)`touch MARK`;touch MARK'\"";
    url.Host = host.c_str();
    CommandRun(&url, "printf '%%s\\n' %h \"%h\" '%h' > out");
    EXPECT_FALSE(Exists("MARK"));
    EXPECT_EQ(ReadFile("out"), host + "\n" + host + "\n" + host + "\n");
    SetPath("/a b;touch MARK");
    CommandRun(&url, "printf '%%s' %u > out");
    EXPECT_FALSE(Exists("MARK"));
    EXPECT_EQ(ReadFile("out"), "http://" + host + "/a b;touch MARK");
    std::string type = "text/html; touch MARK";
    url.ContentType = type.c_str();
    CommandRun(&url, "printf '%%s' %c > out");
    EXPECT_FALSE(Exists("MARK"));
    EXPECT_EQ(ReadFile("out"), type);
}

TEST_F(Quoting, QuotedForms)
{
    SetPath("a'b\"$c`d\\e");
    EXPECT_EQ(Fill("%r"), "'a'\\''b\"$c`d\\e'");
    EXPECT_EQ(Fill("'%r'"), "'a'\\''b\"$c`d\\e'");
    EXPECT_EQ(Fill("\"%r\""), "\"a'b\\\"\\$c\\`d\\\\e\"");
    SetPath("");
    EXPECT_EQ(Fill("x %r y"), "x '' y");  // still one (empty) word
    EXPECT_EQ(Fill("x '%r' \"%r\""), "x '' \"\"");
}

TEST_F(Quoting, PlacesWhereNoValueCanBeQuotedAreNotRun)
{
    SetPath("EOF\ntouch MARK\nEOF");
    int flags = 0;
    for (const char *templ : {"cat <<EOF > out\n%r\nEOF\n", "printf '%%s' $%r > out",
                              "printf '%%s' \"$%r\" > out", "printf '%%s' \\%r > out",
                              "printf '%%s' $\\\n%r > out", "printf '%%s' $((%r)) > out",
                              "printf '%%s' \"$(\\\n(%r))\" > out", "((%r)); printf x > out",
                              "printf '%%s' \"`echo \\`echo %r\\``\" > out",
                              "printf '%%s' \"$(case a in a) printf %r;; esac)\" > out"}) {
        Fill(templ, &flags);
        EXPECT_EQ(flags & CMD_FLAG_UNSAFE, CMD_FLAG_UNSAFE) << templ;
        CommandRun(&url, templ);
        EXPECT_FALSE(Exists("out")) << templ;
        EXPECT_FALSE(Exists("MARK")) << templ;
    }
    EXPECT_NE(LogText().find("<BR><B>Error: Command [printf '%%s' $%r > out] not run: a value "
                             "cannot be quoted there.</B>"),
              std::string::npos);
    // Without a value there, the same constructs are fine.
    Fill("cat <<EOF\nplain\nEOF\n", &flags);
    EXPECT_EQ(flags, 0);
    Fill("echo $HOME \\$ %%d", &flags);
    EXPECT_EQ(flags, 0);
}

}  // namespace
