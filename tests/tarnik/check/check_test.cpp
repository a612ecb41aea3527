// Message expansion, line numbers and whole runs on documents in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "core/dstr.h"
#include "tarnik/check/document.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/scan.h"
#include "tarnik/rules/rules.h"

namespace {

std::string TempFile(const std::string &content)
{
    // mkstemp replaces the X's with a unique suffix and creates the file. The whole content is
    // written in one call, and the caller must unlink the returned path.
    char name[] = "/tmp/tarnik-test-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
    close(fd);
    return name;
}

// One whole run; returns standard output.
std::string Check(const std::string &rules, const std::string &doc, int *status = nullptr)
{
    std::string r = TempFile(rules), d = TempFile(doc);
    char prog[] = "tarnik";
    char *argv[] = {prog, r.data(), d.data(), nullptr};
    testing::internal::CaptureStdout();
    int s = TarnikRun(3, argv);
    std::string out = testing::internal::GetCapturedStdout();
    if (status)
        *status = s;
    unlink(r.c_str());
    unlink(d.c_str());
    return out;
}

class Messages : public ::testing::Test {
protected:
    // Every test gets fresh strings and arguments. MadeOutput and Offset are reset here because
    // the tests read or set them.
    void SetUp() override
    {
        DstrInit();
        ArgInit();
        MadeOutput = 0;
        Offset = 0;
    }
    void TearDown() override
    {
        ArgClose();
        DstrClose();
    }
    std::string Expand(const char *tmpl, TagEntry *rule = nullptr, int escapes = 1)
    {
        return ExpandMessage(tmpl, rule, nullptr, escapes);
    }
};

TEST_F(Messages, Placeholders)
{
    Dstrcpy(TAG_NAME_KEY, "/TD");
    Dstrcpy(TAG_TEXT_KEY, "/TD x>");
    Dstrcpy(URL_KEY, "http://h/");
    Offset = 1;
    // The TD record is put into the T_SEEN tree with SeenOpen 3, SeenClose 2 and Stack 1, which
    // $b, $e and $n print as "3 2 1". $0 drops the slash of "/TD", and $T puts the tag text back
    // inside angle brackets, so "/TD x>" becomes "</TD x>".
    TagEntry *rec = TagAlloc("TD", nullptr, nullptr, 0);
    rec->SeenOpen = 3;
    rec->SeenClose = 2;
    rec->Stack = 1;
    Root[T_SEEN] = Adt[T_SEEN].Insert(Root[T_SEEN], rec, TagCompi);
    TagEntry *rule = TagAlloc("one", "two", "m", 0);
    EXPECT_EQ(Expand("$$ $0 $1 $2 $T $L $U $V $b $e $n [$l] [$x] $", rule),
              "$ TD one two </TD x> 7 http://h/ Tarnik, version 2.30 3 2 1 [] [] ");
    // Without a rule, $1 and $2 expand to nothing.
    EXPECT_EQ(Expand("$1$2"), "");
    TagFree(rule);
}

TEST_F(Messages, EscapesOnAndOff)
{
    // With escapes on, a lone backslash at the end is dropped. With escapes off, backslashes stay
    // as written, but "$$" still becomes "$".
    EXPECT_EQ(Expand("a\\nb\\tc\\rd\\ae\\\\f\\$g\\#h\\"), "a\nb\tc\rd\ae\\f$g#h");
    EXPECT_EQ(Expand("a\\nb\\$\\", nullptr, 0), "a\\nb\\$\\");
    EXPECT_EQ(Expand("x$$", nullptr, 0), "x$");
}

TEST_F(Messages, VariablesAndNesting)
{
    TagInsert(T_DEFINE, "X", "[$0]", nullptr, 0, 1);
    TagInsert(T_DEFINE, "R", "r${R}", nullptr, 0, 1);
    TagInsert(T_DEFINE, "E", "a\\tb", nullptr, 0, 1);
    Dstrcpy(TAG_NAME_KEY, "P");
    // R names itself, and its expansion stops after nine r's. The unterminated "${X" at the end is
    // still expanded as X.
    EXPECT_EQ(Expand("${X}${U}|${R}|${E}|${X"), "[P]|rrrrrrrrr|a\tb|[P]");
    EXPECT_EQ(Expand("${E}", nullptr, 0), "a\\tb");
}

TEST_F(Messages, MadeOutputOnlyForNonEmptyResults)
{
    Expand("${NOTHING}$x");
    EXPECT_EQ(MadeOutput, 0);
    Expand("y");
    EXPECT_EQ(MadeOutput, 1);
}

TEST_F(Messages, HtmlEscapingOnlyWhenSwitchedOn)
{
    EXPECT_STREQ(ToHTML("<a & \"b\">"), "<a & \"b\">");
    // Setting html_out under T_PROCESS turns on escaping of <, > and &, while double quotes are
    // left as they are. In a message only the inserted tag text is escaped, and the template's own
    // brackets stay.
    TagInsert(T_PROCESS, "html_out", "1", nullptr, 0, 0);
    EXPECT_STREQ(ToHTML("<a & \"b\">"), "&lt;a &amp; \"b\"&gt;");
    Dstrcpy(TAG_TEXT_KEY, "B>");
    EXPECT_EQ(Expand("<$T>"), "<&lt;B&gt;>");
}

// The line count kept while reading equals a count from the file's start
// wherever reads, put-backs and seeks leave the position.
TEST(LineNumbers, IncrementalCountMatchesRecount)
{
    // A fixed seed makes the run repeatable. The document is 20000 characters drawn from newlines,
    // carriage returns, brackets and letters.
    std::mt19937 rng(7);
    std::string doc;
    for (int i = 0; i < 20000; i++)
        doc.push_back("ab\n<>\r"[rng() % 6]);
    std::string name = TempFile(doc);
    FILE *f = fopen(name.c_str(), "r");
    DocOpen(f);
    DataStartLine = 0;
    std::vector<DocMark> marks;
    for (int step = 0; step < 20000; step++) {
        // With op taken from 0 to 9, six in ten steps read, one reads and puts the character back,
        // one saves a mark, and two seek to a random saved mark; seeks are skipped until a mark
        // exists.
        int op = rng() % 10;
        if (op < 6) {
            DocGetc(f);
        } else if (op == 6) {
            int c = DocGetc(f);
            DocUngetc(c, f);
        } else if (op == 7) {
            marks.push_back(DocTell(f));
        } else if (!marks.empty()) {
            DocSeek(f, marks[rng() % marks.size()]);
        }
        long pos = ftell(f);
        // The expected line is 1 plus the count of newlines before the stdio position, so after
        // reading "ab\n" it is 2.
        long want = 1;
        for (long i = 0; i < pos; i++)
            want += doc[i] == '\n';
        ASSERT_EQ(LineNumber(f), want) << "at " << pos;
        if (step % 1000 == 0) {
            // Every thousand steps, DataStartLine = 2 must shift the result down by two, for
            // example from 5 to 3.
            DataStartLine = 2;
            ASSERT_EQ(LineNumber(f), want - 2);
            DataStartLine = 0;
        }
    }
    DocOpen(nullptr);
    fclose(f);
    unlink(name.c_str());
}

TEST(Runs, ExitStatusIgnoresFindings)
{
    int status = -1;
    EXPECT_EQ(Check("found P - $l: P\\n\n", "\n\n<P>\n", &status), "3: P\n");
    EXPECT_EQ(status, 0);
}

TEST(Runs, AttributeLongerThanTheTagText)
{
    // The attribute name is longer than the whole tag text "<B>". field reports it missing, and
    // field_not prints nothing.
    EXPECT_EQ(Check("field B VERYLONGATTRIBUTE missing\\n\nfield_not B VERYLONGATTRIBUTE has\\n\n",
                  "<B>"),
              "missing\n");
}

TEST(Runs, HeaderFieldsOfAnySize)
{
    std::string header = "HTTP/1.0 200 OK\n";
    // A field name of 100000 characters must not break header parsing. The X field's value of
    // 70000 characters reaches the variable as only 4095 characters.
    header += std::string(100000, 'n') + ": " + std::string(100000, 'v') + "\n";
    header += "X: " + std::string(70000, 'w') + "\nContent-Type: text/html\n\n<P>";
    EXPECT_EQ(Check("process HTTP 1\nfrom_http x X\nfound P - ${X}\\n\n", header),
              std::string(4095, 'w') + "\n");
}

TEST(Runs, UnclosedCommentsStayLinear)
{
    // Every unclosed comment would read to the end of a large document.
    std::string doc;
    for (int i = 0; i < 3000; i++)
        doc += "<!-- open\n<P>text</P>\n";
    doc += std::string(200000, 'x');
    std::string out = Check("surround_tag !-- --> $l\\n\nmatch * - $0 $b/$e\\n\n", doc);
    std::string want;
    for (int i = 0; i < 3000; i++)
        want += std::to_string(2 * i + 1) + "\n";
    want += "!-- 3000/2999\n";
    EXPECT_EQ(out, want);
}

TEST(Runs, MissingEndTagsOfIgnoreWithin)
{
    std::string doc;
    // None of the 2000 SCRIPT tags has an end tag, and each one is reported on its own line.
    for (int i = 0; i < 2000; i++)
        doc += "<SCRIPT> a < b\n";
    std::string out = Check("ignore_within SCRIPT /SCRIPT $l\\n\n", doc);
    std::string want;
    for (int i = 0; i < 2000; i++)
        want += std::to_string(i + 1) + "\n";
    EXPECT_EQ(out, want);
}

// Random rules and documents: no crash, no endless loop, sane exit status.
TEST(Runs, RandomRulesAndDocumentsDoNotCrash)
{
    // A fixed seed makes the run repeatable. Each of the 1500 runs builds up to 24 rule lines,
    // each an action, zero to three words and sometimes a message text, and one line in ten ends
    // in CRLF. One document in four starts with an HTTP header, and standard error is captured and
    // thrown away.
    std::mt19937 rng(20240601);
    const char *actions[] = {"before", "found", "ignore_tag", "ignore_within", "field_not",
                             "field", "match", "must", "nested", "never", "once",
                             "optional_not", "surround_tag", "tag_error", "within", "ere",
                             "print_good", "define", "if", "else", "endif", "dump", "process"};
    const char *words[] = {"P", "/P", "B", "*", "!--", "-->", ">", "IMG", "ALT", "HTML_OUT",
                           "URL", "HTTP", "bad_<", "bad_>", "missing_>", "bad_/", "too_long",
                           "a.*", "(b|c)+", "[^>]*>", "\\x00", "~>*", "x{2,3}", "!X", "X"};
    const char *texts[] = {"$l $0 $T $L $b/$e/$n ${X}", "\\n", "$", "\\", "${", "$$", "\\#",
                           "${X} ${X}"};
    const char *pieces[] = {"<P>", "</P>", "<!--", "-->", "<IMG ALT=\"x\" SRC=y>", "<B",
                            "\"", "<SCRIPT>", "</SCRIPT>", "</", "<>", "< ", "\n\n"};
    const char doc_chars[] = "<<>>//!-- \n\r\t\"\\=PBIMGalt\x00\x01\xff";
    testing::internal::CaptureStderr();
    for (int iter = 0; iter < 1500; iter++) {
        std::string rules;
        int lines = rng() % 25;
        for (int i = 0; i < lines; i++) {
            rules += actions[rng() % (sizeof actions / sizeof *actions)];
            for (int w = rng() % 4; w > 0; w--) {
                rules += " ";
                rules += words[rng() % (sizeof words / sizeof *words)];
            }
            if (rng() % 2) {
                rules += " ";
                rules += texts[rng() % (sizeof texts / sizeof *texts)];
            }
            rules += rng() % 10 ? "\n" : "\r\n";
        }
        std::string doc;
        if (rng() % 4 == 0)
            doc = "HTTP/1.0 200 OK\nContent-Type: text/html\nX:\n\n";
        int len = rng() % 400;
        for (int i = 0; i < len; i++) {
            if (rng() % 3)
                doc.push_back(doc_chars[rng() % (sizeof doc_chars - 1)]);
            else
                doc += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        }
        int status = -1;
        Check(rules, doc, &status);
        // Whatever the input, the status must be 0, and the failing rules are printed with the
        // assertion.
        ASSERT_EQ(status, 0) << rules;
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace
