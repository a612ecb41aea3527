// Reading the rules file: lines, comments, conditional blocks and actions.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/dstr.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/prologue.h"
#include "tarnik/check/text.h"
#include "tarnik/rules/rules.h"

// RulesFile is the file being read and is passed to ExpandMessage. RulesLine counts the lines read
// and is reset only by a depth-0 ArgFile call.
FILE *RulesFile = nullptr;
long RulesLine = 0;

// ERE_NAME_KEY and ERE_VALUE_KEY are the TextSet slots that hold the two expanded patterns of an
// "ere" line.
enum { LINE_KEY = 10, ERE_NAME_KEY = 2, ERE_VALUE_KEY = 3 };

// Actions done at once instead of stored.
enum { DUMP = -1, FROM_DOCTYPE = -2 };

// table is a T_ table or one of DUMP and FROM_DOCTYPE; level is passed on to TagInsert.
struct Action {
    const char *keyword;
    int table;
    int level;
};

// Tried in this order, each keyword matching as a prefix of the line.
static constexpr Action ACTIONS[] = {
    {"before", T_BEFORE, 0},
    {"dump", DUMP, 0},
    {"found", T_FOUND, 0},
    {"ignore_tag", T_IGNORE_TAG, 0},
    {"ignore_within_nocase", T_IGNORE_WITHIN, LEVEL_NOCASE},
    {"ignore_within", T_IGNORE_WITHIN, 0},
    {"field_not", T_FIELD, LEVEL_FIELD_NOT},
    {"field", T_FIELD, 0},
    {"from_http", T_FROM_HTTP, 0},
    {"match", T_MATCH, 0},
    {"must", T_MUST, 0},
    {"nested", T_NESTED, 0},
    {"never", T_NEVER, 0},
    {"once", T_ONCE, 0},
    {"optional_not", T_OPTIONAL_NOT, 0},
    {"process", T_PROCESS, 0},
    {"reset", T_RESET, 0},
    {"surround_tag", T_SURROUND_TAG, 0},
    {"tag_error", T_TAG_ERROR, 0},
    {"within", T_WITHIN, 0},
    {"ere", T_ERE, 0},
    {"print_before", T_PRINT_BEFORE, 0},
    {"print_after", T_PRINT_AFTER, 0},
    {"print_good", T_PRINT_GOOD, 0},
    {"print_not_html", T_PRINT_NOT_HTML, 0},
    {"misnested", T_MISNESTED, 0},
    {"inside", T_INSIDE, 0},
    {"line_length", T_LINE_LENGTH, 0},
    {"from_doctype", FROM_DOCTYPE, 0},
};

static bool IsSpace(char c)
{
    return isspace((unsigned char)c) != 0;
}

// The comparison ignores case and tests only the prefix, so "Matches" starts with "match".
static bool StartsWith(const std::string &line, const char *keyword)
{
    return strncasecmp(line.c_str(), keyword, strlen(keyword)) == 0;
}

// keyword followed by whitespace
static bool StartsWithWord(const std::string &line, const char *keyword)
{
    size_t n = strlen(keyword);
    // The size check guarantees that line[n] exists.
    return line.size() > n && StartsWith(line, keyword) && IsSpace(line[n]);
}

// Reads one line into the line buffer; false at the end of the file.
static bool ReadLine(FILE *file, std::string &line)
{
    line.clear();
    int c = getc_unlocked(file);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        if (c != '\0')
            line.push_back((char)c);
        c = getc_unlocked(file);
    }
    return true;
}

// Cuts comments and surrounding whitespace; false for a line to skip.
static bool CleanLine(std::string &line)
{
    if (!line.empty() && line[0] == '#')
        return false;
    for (size_t i = 1; i < line.size(); i++) {
        // A '#' after a backslash is kept, but so is the backslash itself.
        if (line[i] == '#' && line[i - 1] != '\\') {
            line.resize(i);
            break;
        }
    }
    size_t b = 0, e = line.size();
    while (b < e && IsSpace(line[b]))
        b++;
    while (e > b && IsSpace(line[e - 1]))
        e--;
    line.resize(e);
    line.erase(0, b);
    return !line.empty();
}

static size_t SkipSpace(const std::string &s, size_t i)
{
    while (i < s.size() && IsSpace(s[i]))
        i++;
    return i;
}

static size_t SkipWord(const std::string &s, size_t i)
{
    while (i < s.size() && !IsSpace(s[i]))
        i++;
    return i;
}

static void Define(const std::string &line)
{
    // The value is everything after the name and its following spaces, so it may contain spaces or
    // be empty.
    size_t i = SkipSpace(line, strlen("define"));
    size_t e = SkipWord(line, i);
    std::string name = line.substr(i, e - i);
    std::string value = line.substr(SkipSpace(line, e));
    TagInsert(T_DEFINE, name.c_str(), value.c_str(), nullptr, LEVEL_RULE, 1);
}

static bool ParseInt(const std::string &s, int &n)
{
    // At most nine characters are accepted, so the long always fits an int; any trailing non-digit
    // rejects the string.
    if (s.empty() || s.size() > 9)
        return false;
    char *end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    if (*end)
        return false;
    n = (int)v;
    return true;
}

static void DoAction(const std::string &line)
{
    // Splits the line into a keyword, two arguments without whitespace, and the rest as message;
    // absent parts become empty strings. For example, "must P class required" gives arg1 "P", arg2
    // "class" and message "required".
    size_t k = SkipWord(line, 0);
    size_t a1 = SkipSpace(line, k), a1e = SkipWord(line, a1);
    size_t a2 = SkipSpace(line, a1e), a2e = SkipWord(line, a2);
    size_t m = SkipSpace(line, a2e);
    std::string arg1 = line.substr(a1, a1e - a1);
    std::string arg2 = line.substr(a2, a2e - a2);
    std::string message = line.substr(m);

    const Action *action = nullptr;
    // The first table entry whose keyword prefixes the line wins. For this reason "field_not" and
    // "ignore_within_nocase" are listed before "field" and "ignore_within".
    int first = tolower((unsigned char)line[0]);
    for (const Action &a : ACTIONS) {
        if (a.keyword[0] == first && StartsWith(line, a.keyword)) {
            action = &a;
            break;
        }
    }
    if (!action) {
        fprintf(stderr, "Unknown action \"%s\" on line %ld.\n", line.substr(0, a1e).c_str(),
                RulesLine);
        return;
    }
    if (action->table == FROM_DOCTYPE) {
        ExpandMessage(arg1.c_str(), nullptr, RulesFile, 0);
        std::string pattern = Dstrval(1);
        FromDoctype(pattern.c_str(), arg2.c_str());
        return;
    }
    // A table number that is not numeric becomes -1.
    if (action->table == DUMP) {
        int table = -1;
        if (!ParseInt(arg1, table))
            table = -1;
        TagDump(table, arg2.c_str());
        return;
    }
    if (action->table == T_ERE) {
        // Both patterns pass through expansion, backslashes untouched.
        ExpandMessage(arg1.c_str(), nullptr, RulesFile, 0);
        // Each expansion is read back through Dstrval(1). The name is stored under its own key
        // before the second ExpandMessage call, and both are then copied into strings for
        // TagInsert.
        TextSet(ERE_NAME_KEY, Dstrval(1));
        ExpandMessage(arg2.c_str(), nullptr, RulesFile, 0);
        TextSet(ERE_VALUE_KEY, Dstrval(1));
        std::string name = Dstrval(ERE_NAME_KEY);
        std::string value = Dstrval(ERE_VALUE_KEY);
        TagInsert(T_ERE, name.c_str(), value.c_str(), message.c_str(), 0, 0);
        return;
    }
    if (action->table == T_INSIDE) {
        // the outer elements may come from a variable: inside P ${INLINE}
        ExpandMessage(arg2.c_str(), nullptr, RulesFile, 0);
        arg2 = Dstrval(1);
    }
    TagInsert(action->table, arg1.c_str(), arg2.c_str(), message.c_str(), action->level, 0);
    // An arg1 of "/" followed by a name also inserts that name, without the slash, into
    // T_NEVER_CLOSE.
    if (action->table == T_NEVER && arg1.size() > 1 && arg1[0] == '/')
        TagInsert(T_NEVER_CLOSE, arg1.c_str() + 1, arg2.c_str(), nullptr, 0, 0);
}

// One open conditional block: whether its enclosing region is active,
// whether its current branch is, and whether a branch has been taken.
struct Block {
    bool enclosing;
    bool active;
    bool taken;
};

// Blocks are kept on a stack of their own, so that no nesting depth can
// exhaust the program's stack. The top level behaves as a block whose
// "endif" ends the reading.
static void ReadRegion(FILE *file, bool active)
{
    std::vector<Block> blocks;
    // The base block starts active as requested and counts as taken, so a top-level "else" cannot
    // reactivate anything.
    blocks.push_back(Block{true, active, active});
    std::string line;
    while (ReadLine(file, line)) {
        RulesLine++;
        if (!CleanLine(line))
            continue;
        Block &b = blocks.back();
        bool top = blocks.size() == 1;
        // only lines starting with e, i or d can be conditionals or definitions
        int first = tolower((unsigned char)line[0]);
        // Any other line is an action, run only inside an active branch.
        if (first != 'e' && first != 'i' && first != 'd') {
            if (b.active)
                DoAction(line);
            continue;
        }
        // Matched as a prefix, so any line beginning with "endif" closes the innermost block; at
        // top level it stops the reading.
        if (StartsWith(line, "endif")) {
            if (top)
                return;
            blocks.pop_back();
            continue;
        }
        // Tested before "else", which would also match this line. A branch becomes active only
        // when its enclosing region is active, no earlier branch was taken, and its condition
        // holds.
        if (StartsWithWord(line, "else if")) {
            if (top || !b.enclosing || b.taken) {
                b.active = false;
                b.taken = true;
            } else {
                std::string cond = line.substr(strlen("else if"));
                b.active = ArgIf(cond.c_str(), (int)cond.size());
                b.taken = b.active;
            }
            continue;
        }
        if (StartsWith(line, "else")) {
            // At top level, "else" turns off the rest of the file.
            b.active = !top && b.enclosing && !b.taken;
            b.taken = true;
            continue;
        }
        // Inside an inactive branch the condition is not evaluated, and the new block's enclosing
        // flag is false, so none of its branches can become active.
        if (StartsWithWord(line, "if")) {
            bool cond = false;
            if (b.active) {
                std::string text = line.substr(strlen("if"));
                cond = ArgIf(text.c_str(), (int)text.size());
            }
            bool enclosing = b.active;
            blocks.push_back(Block{enclosing, cond, cond});
            continue;
        }
        if (!b.active)
            continue;
        // Definitions, like actions, take effect only in active branches.
        if (StartsWithWord(line, "define"))
            Define(line);
        else
            DoAction(line);
    }
}

void ArgFile(FILE *file, int active, int depth)
{
    RulesFile = file;
    // Only the outermost call resets the line count and inserts the default surround-tag rule;
    // nested calls keep counting lines.
    if (depth == 0) {
        RulesLine = 0;
        TagInsert(T_SURROUND_TAG, "*", ">", nullptr, 0, 0);  // a tag ends at ">"
    }
    ReadRegion(file, active != 0);
    RulesFile = nullptr;
}
