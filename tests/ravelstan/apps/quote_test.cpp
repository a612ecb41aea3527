// Values from documents and servers reach the shell as one unchanged word in
// every quoting context, and never run anything of their own.
#include "apps_fixture.h"

#include <algorithm>
#include <climits>
#include <sys/wait.h>
#include <vector>

namespace {

// Values that a shell would expand, split, glob or run if they reached it unquoted: substitutions,
// every kind of quote and escape, line feeds, redirections, a leading dash and the empty string.
// Any of them that ran would create MARK in the scratch folder.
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

// Templates with the value as %r, and what the command writes for value v;
// shells without $'...' read it as "$" and '...', which dashExpect gives.
struct Context {
    // Label printed with a failure.
    const char *name;
    // Template with the value at %r; it writes what the shell made of the value into "out".
    const char *templ;
    std::string (*expect)(const std::string &v);
    // Left null where bash and dash give the same result.
    std::string (*dashExpect)(const std::string &v) = nullptr;
};

std::string Same(const std::string &v) { return v; }
std::string Braced(const std::string &v) { return "<" + v + ">"; }
std::string Ok(const std::string &) { return "ok"; }
// An empty value adds nothing, so it does not split the quote either.
std::string DollarBraced(const std::string &v) { return v.empty() ? "$<>" : "$<" + v + "$>"; }
std::string Tabbed(const std::string &v) { return "\t" + v + "\t"; }
// Under dash, $'\t' prints as "$" followed by a backslash and t. So for "a" the output is $\ta$\t
// with literal backslashes, while bash gives a tab, "a" and a tab.
std::string DollarTabbed(const std::string &v) { return v.empty() ? "$\\t\\t" : "$\\t" + v + "$\\t"; }

// The value sits twice between two x's, so "ab" gives "xababx".
std::string Twice(const std::string &v) { return "x" + v + v + "x"; }

// Among them every form the templates of the hostile end-to-end case use.
const Context Contexts[] = {
    {"bare", "printf '%%s' %r > out", Same},
    {"adjacent", "printf '%%s' x%r%rx > out", Twice},
    {"single", "printf '%%s' '<%r>' > out", Braced},
    {"double", "printf '%%s' \"<%r>\" > out", Braced},
    {"$'...'", "printf '%%s' $'<%r>' > out", Braced, DollarBraced},
    {"$'...' escapes", "printf '%%s' $'\\t%r\\t' > out", Tabbed, DollarTabbed},
    {"$$ then single", "printf '%%s' $$'<%r>' | tr -d 0-9 > out", Braced},
    {"assignment", "v=%r; printf '%%s' \"$v\" > out", Same},
    {"default of a parameter", "printf '%%s' ${unset_here:-'<'%r'>'} > out", Braced},
    {"double ${ $( bare ) }", "printf '%%s' \"${unset_here:-$(printf '%%s' %r)}\" > out", Same},
    {"double $( bare )", "printf '%%s' \"$(printf '%%s' %r)\" > out", Same},
    {"double $( double )", "printf '%%s' \"$(printf '%%s' \"<%r>\")\" > out", Braced},
    {"bare $( single )", "printf '%%s' \"$(printf '%%s' '<%r>')\" > out", Braced},
    {"bare $( $'...' )", "printf '%%s' \"$(printf '%%s' $'<%r>')\" > out", Braced, DollarBraced},
    {"double ` bare `", "printf '%%s' \"`printf '%%s' %r`\" > out", Same},
    {"double ` single `", "printf '%%s' \"`printf '%%s' '<%r>'`\" > out", Braced},
    {"bare ` double `", "x=`printf '%%s' \"<%r>\"`; printf '%%s' \"$x\" > out", Braced},
    {"bare ` $'...' `", "x=`printf '%%s' $'<%r>'`; printf '%%s' \"$x\" > out", Braced, DollarBraced},
    {"bare ` $( double ) `",
     "x=`printf '%%s' \"$(printf '%%s' \"<%r>\")\"`; printf '%%s' \"$x\" > out", Braced},
    {"bare ` double $( single ) `",
     "x=`printf '%%s' \"$(printf '%%s' '<%r>')\"`; printf '%%s' \"$x\" > out", Braced},
    {"subshell", "( printf '%%s' %r ) > out", Same},
    {"comment", "printf '%%s' ok > out # %r", Ok},
    {"comment behind a line continuation", "printf '%%s' ok > out;\\\n# %r", Ok},
    {"line continuation", "printf '%%s' \\\n%r > out", Same},
};

// The shells a filled command is tried under: /bin/sh and whichever of
// bash and dash are installed, so that no shell can run a value.
std::vector<std::string> Shells()
{
    // realpath folds links together, so a /bin/sh that points at dash is tried only once.
    std::vector<std::string> found;
    for (const char *path : {"/bin/sh", "/bin/bash", "/usr/bin/bash", "/bin/dash", "/usr/bin/dash"}) {
        char real[PATH_MAX];
        if (realpath(path, real) && access(real, X_OK) == 0 &&
            std::find(found.begin(), found.end(), real) == found.end())
            found.push_back(real);
    }
    return found;
}

void RunUnder(const std::string &shell, const std::string &command)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child runs the command through shell -c. If exec fails, it leaves with 127 instead
        // of going on with the test in a second process.
        execl(shell.c_str(), shell.c_str(), "-c", command.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status;
    // Waits for the shell so that "out" and MARK are complete before they are read.
    waitpid(pid, &status, 0);
}

// The answer of a shell to $'\t': bash reads the escape, dash does not.
bool ReadsAnsiQuotes(const std::string &shell)
{
    // Removed first, so a file from an earlier run cannot pass for this shell's answer.
    unlink("out");
    RunUnder(shell, "printf '%s' $'\\t' > out");
    return ReadFile("out") == "\t";
}

class Quoting : public AppsTest {};

TEST_F(Quoting, HostilePathsArriveUnchangedInEveryContextUnderEveryShell)
{
    std::vector<std::string> shells = Shells();
    // Having fewer than two shells is reported, but the shells found are still tried.
    EXPECT_GE(shells.size(), 2u) << "bash or dash missing: tried under fewer shells";
    for (const std::string &shell : shells) {
        bool ansi = ReadsAnsiQuotes(shell);
        for (const Context &c : Contexts) {
            for (const std::string &v : Hostile) {
                // Command substitution drops trailing line feeds, as it should.
                if (strstr(c.templ, "$(") || strchr(c.templ, '`') || strchr(c.templ, '|'))
                    if (!v.empty() && v.back() == '\n')
                        continue;
                // tr -d 0-9 strips the pid digits that $$ adds. It would strip the value's digits
                // as well, so such values are skipped for that context.
                if (strchr(c.templ, '|') && strpbrk(v.c_str(), "0123456789"))
                    continue;
                // Both files are removed so that each combination is judged only by what it wrote
                // itself.
                unlink("out");
                unlink("MARK");
                SetPath(v);
                int flags = 0;
                std::string command = Fill(c.templ, &flags);
                // Every context here is one the filler can quote, so no flag may be set, least of
                // all the one that refuses to run.
                ASSERT_EQ(flags, 0) << c.name;
                RunUnder(shell, command);
                std::string label = shell + ": " + c.name + " [" + v + "] as " + command;
                EXPECT_FALSE(Exists("MARK")) << label << " ran a command";
                // dashExpect is used only when the shell does not read $'...' and the context has
                // one.
                auto expect = !ansi && c.dashExpect ? c.dashExpect : c.expect;
                EXPECT_EQ(ReadFile("out"), expect(v)) << label;
            }
        }
    }
    // And through the program's own way of running commands.
    for (const Context &c : Contexts) {
        unlink("MARK");
        // Only the first value, a command substitution, goes through CommandRun for each context.
        // The empty log shows that none was refused.
        SetPath(Hostile[0]);
        CommandRun(&url, c.templ);
        EXPECT_FALSE(Exists("MARK")) << c.name;
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(Quoting, HostileHostsAndUrls)
{
    // The host mixes substitutions, a semicolon and both quote marks. It must come out whole from
    // a bare, a double-quoted and a single-quoted %h.
    std::string host = "x$(touch MARK)`touch MARK`;touch MARK'\"";
    url.Host = host.c_str();
    CommandRun(&url, "printf '%%s\\n' %h \"%h\" '%h' > out");
    EXPECT_FALSE(Exists("MARK"));
    EXPECT_EQ(ReadFile("out"), host + "\n" + host + "\n" + host + "\n");
    SetPath("/a b;touch MARK");
    // %u carries the host too, so blanks and semicolons in both the host and the path arrive as
    // one word.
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
    // Each template below puts %r where no quoting keeps it one literal word: a here-document
    // body, after $ or a backslash, inside arithmetic, in an escape of $'...', in [[ ]], or in an
    // inner ${...:-} inside double quotes. The path holds an EOF line, so a here-document would
    // end early and run the next line.
    SetPath("EOF\ntouch MARK\nEOF");
    int flags = 0;
    for (const char *templ : {"cat <<EOF > out\n%r\nEOF\n", "printf '%%s' $%r > out",
                              "printf '%%s' \"$%r\" > out", "printf '%%s' \\%r > out",
                              "printf '%%s' $\\\n%r > out", "printf '%%s' $((%r)) > out",
                              "printf '%%s' \"$(\\\n(%r))\" > out", "((%r)); printf x > out",
                              "printf '%%s' \"`echo \\`echo %r\\``\" > out",
                              "printf '%%s' \"$(case a in a) printf %r;; esac)\" > out",
                              "printf '%%s' $'\\%r' > out", "printf '%%s' $'\\c%r' > out",
                              "printf '%%s' $'\\'%r' > out", "printf '%%s' $[%r] > out",
                              "printf '%%s' \"$[%r]\" > out", "[[ %r -eq 1 ]]; printf x > out",
                              "printf '%%s' \"${unset_here:-%r}\" > out"}) {
        Fill(templ, &flags);
        // Fill marks each of them with CMD_FLAG_UNSAFE, and CommandRun then runs nothing, so
        // neither "out" nor MARK appears.
        EXPECT_EQ(flags & CMD_FLAG_UNSAFE, CMD_FLAG_UNSAFE) << templ;
        CommandRun(&url, templ);
        EXPECT_FALSE(Exists("out")) << templ;
        EXPECT_FALSE(Exists("MARK")) << templ;
    }
    // The refusal is logged with the template exactly as written.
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
