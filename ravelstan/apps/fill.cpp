// Filling a command template from a URL record. Values come from documents
// and servers, so each one is quoted for the shell context the template puts
// it in: it reaches the command as one unchanged word and is never run.
#include "ravelstan/apps/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "core/dstr.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"

// Work string for the URL's full text.
static constexpr int K_CMDURL = 33;

// ---- shell context of the template text written so far ----

// Q_ANSI is bash's $'...', which other shells read as "$" and '...': a
// value there is quoted so that both readings agree.
enum Quote { Q_BARE, Q_SINGLE, Q_DOUBLE, Q_ANSI };
enum FrameKind { F_TOP, F_DOLLARPAREN, F_BACKTICK };

struct Frame {
    explicit Frame(FrameKind k) : kind(k) {}
    FrameKind kind;
    Quote quote = Q_BARE;
    int parens = 0;          // open "(" of subshells inside this frame
    bool wordStart = true;   // the next character begins a word
    bool comment = false;    // inside a "#" comment
    bool escaped = false;    // a backslash waits for its character
    int ansiEscape = 0;      // $'...': characters a backslash escape still takes
    int braces = 0;          // open "${" parameter expansions
    bool dollar = false;     // the last character was an unquoted or double-quoted "$"
    bool layer = false;      // backtick frame: a backslash of the outer layer waits
    bool lt = false;         // the last character was "<"
    bool paren = false;      // the last character was an unquoted "("
    bool opened = true;      // nothing read yet in this frame
    std::string word;        // the unquoted word being read, its first characters
    struct {
        bool wordStart, dollar, lt;
        std::string word;
    } before{};              // the state before a backslash, for a line continuation
};

struct ShellState {
    std::vector<Frame> frames{Frame(F_TOP)};
    bool unsupported = false;  // a construct whose quoting is not followed here
};

static void Push(ShellState &st, FrameKind kind)
{
    st.frames.emplace_back(kind);
}

// One character as the command parser of the innermost frame sees it.
static void FeedInner(ShellState &st, char c)
{
    Frame &f = st.frames.back();
    // Arithmetic: "$((" or "((" read their text as if in double quotes, with
    // "'" no quote at all.
    if (f.kind == F_DOLLARPAREN && f.opened && c == '(')
        st.unsupported = true;
    if (c != '\\' && !(c == '\n' && f.escaped))
        f.opened = false;
    if (f.quote == Q_BARE && !f.escaped && !f.comment && c == '(' && f.paren)
        st.unsupported = true;
    if (!f.escaped && !f.comment && f.quote == Q_BARE && c != '\\')
        f.paren = c == '(' && !f.dollar;
    if (f.comment) {
        if (c == '\n') {
            f.comment = false;
            f.wordStart = true;
        }
        return;
    }
    if (f.escaped) {
        f.escaped = false;
        if (c == '\n') {
            // A line continuation vanishes: what came before it goes on.
            f.wordStart = f.before.wordStart;
            f.dollar = f.before.dollar;
            f.lt = f.before.lt;
            f.word = f.before.word;
        } else {
            f.dollar = f.lt = f.wordStart = false;
        }
        return;
    }
    bool dollar = f.dollar;
    bool lt = f.lt;
    if (c == '\\' && f.quote != Q_SINGLE) {
        f.before.wordStart = f.wordStart;
        f.before.dollar = dollar;
        f.before.lt = lt;
        f.before.word = f.word;
    }
    f.dollar = f.lt = false;
    if (f.quote == Q_SINGLE) {
        if (c == '\'')
            f.quote = Q_BARE;
        return;
    }
    if (f.quote == Q_ANSI) {
        if (f.ansiEscape > 0) {
            // bash takes an escaped quote into the text, other shells end
            // the quote there: from here on they would read it apart.
            if (c == '\'' || (f.ansiEscape == 2 && c == '\\'))
                st.unsupported = true;
            f.ansiEscape = f.ansiEscape == 1 && c == 'c' ? 2 : 0;  // "\cX" takes X too
        } else if (c == '\\') {
            f.ansiEscape = 1;
        } else if (c == '\'') {
            f.quote = Q_BARE;
        }
        return;
    }
    if (f.quote == Q_DOUBLE) {
        if (c == '"')
            f.quote = Q_BARE;
        else if (c == '\\')
            f.escaped = true;
        else if (c == '`')
            Push(st, F_BACKTICK);
        else if (c == '(' && dollar)
            Push(st, F_DOLLARPAREN);
        else if (c == '[' && dollar)
            st.unsupported = true;  // bash arithmetic
        else if (c == '{' && dollar)
            f.braces++;
        else if (c == '}' && f.braces > 0)
            f.braces--;
        else if (c == '$')
            f.dollar = !dollar;  // "$$" is a parameter, not a "$" to come
        return;
    }
    bool word = strchr(" \t\n;&|()<>", c) != nullptr;
    if (word) {
        // The ")" of a case pattern would read as the end of "$(".
        if (f.kind == F_DOLLARPAREN && f.word == "case")
            st.unsupported = true;
        // bash evaluates the operands of [[ ... -eq ... ]] as arithmetic,
        // which runs what a value puts in an array subscript.
        if (f.word == "[[")
            st.unsupported = true;
        f.word.clear();
    } else if (f.word.size() < 8) {
        f.word += c;
    }
    switch (c) {
    case '\'': f.quote = dollar ? Q_ANSI : Q_SINGLE; break;
    case '[':
        if (dollar)
            st.unsupported = true;  // bash arithmetic
        break;
    case '{':
        if (dollar)
            f.braces++;
        break;
    case '}':
        if (f.braces > 0)
            f.braces--;
        break;
    case '"': f.quote = Q_DOUBLE; break;
    case '\\': f.escaped = true; break;
    case '$': f.dollar = !dollar; break;
    case '#':
        if (f.wordStart)
            f.comment = true;
        break;
    case '<':
        if (lt)
            st.unsupported = true;  // here-document
        f.lt = true;
        break;
    case '`':
        f.wordStart = false;
        Push(st, F_BACKTICK);
        return;
    case '(':
        f.wordStart = true;
        if (dollar)
            Push(st, F_DOLLARPAREN);
        else
            f.parens++;
        return;
    case ')':
        if (f.parens > 0)
            f.parens--;
        else if (f.kind == F_DOLLARPAREN && st.frames.size() > 1) {
            st.frames.pop_back();
            st.frames.back().wordStart = false;
            return;
        }
        break;
    }
    st.frames.back().wordStart = word;
}

// The innermost backtick substitution, or -1.
static int Backtick(const ShellState &st)
{
    for (size_t i = st.frames.size(); i-- > 0;)
        if (st.frames[i].kind == F_BACKTICK)
            return (int)i;
    return -1;
}

// One template character. Inside backticks the text first loses one
// backslash layer, and the first backtick not so escaped ends the
// substitution, whatever is open inside it.
static void Feed(ShellState &st, char c)
{
    if (st.unsupported)
        return;
    int bt = Backtick(st);
    if (bt < 0) {
        FeedInner(st, c);
        return;
    }
    Frame &b = st.frames[bt];
    if (b.layer) {
        b.layer = false;
        if (c == '`') {
            st.unsupported = true;  // nested backticks
            return;
        }
        if (c != '$' && c != '\\')
            FeedInner(st, '\\');
        FeedInner(st, c);
        return;
    }
    if (c == '\\') {
        b.layer = true;
        return;
    }
    if (c == '`') {
        st.frames.resize(bt, Frame(F_TOP));
        st.frames.back().wordStart = false;
        return;
    }
    FeedInner(st, c);
}

static std::string SingleQuoted(const std::string &v)
{
    std::string out;
    for (char c : v) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

// The text that makes value arrive as it is at the current point; false when
// that cannot be done there.
static bool Quoted(ShellState &st, const std::string &value, std::string &out)
{
    out.clear();
    if (value.empty() && !st.frames.back().comment && st.frames.back().quote != Q_BARE)
        return true;
    if (st.unsupported)
        return false;
    Frame &f = st.frames.back();
    if (f.comment)
        return true;  // a value in a comment would only risk a line break
    // A backslash or "$" just before the value would change what it means.
    int bt = Backtick(st);
    if (f.escaped || f.dollar || f.ansiEscape || (bt >= 0 && st.frames[bt].layer))
        return false;
    // In "${...}" bash pairs single quotes and no escape hides one from it.
    if (f.quote == Q_DOUBLE && f.braces > 0)
        return false;
    switch (f.quote) {
    case Q_SINGLE: out = SingleQuoted(value); break;
    case Q_DOUBLE:
        for (char c : value) {
            if (c == '\\' || c == '"' || c == '$' || c == '`')
                out += '\\';
            out += c;
        }
        break;
    case Q_BARE: out = "'" + SingleQuoted(value) + "'"; break;
    // Out of $'...' into plain single quotes and back in: bash reads
    // escapes only inside $'...', and other shells see two single-quoted
    // strings with a "$" between them.
    case Q_ANSI: out = "''" + SingleQuoted(value) + "'$'"; break;
    }
    // Each enclosing backtick substitution takes one backslash layer off.
    for (size_t i = st.frames.size(); i-- > 0;) {
        if (st.frames[i].kind != F_BACKTICK)
            continue;
        std::string layered;
        for (char c : out) {
            if (c == '\\' || c == '`' || c == '$')
                layered += '\\';
            layered += c;
        }
        out.swap(layered);
    }
    f.wordStart = f.lt = false;
    f.word = "\x01";  // a value is part of the word, never a keyword
    return true;
}

// ---- dates ----

struct DateFormat {
    const char *name;  // with its braces
    const char *format;  // null: seconds
};

static const DateFormat DateFormats[] = {
    {"{rfc822}", "%a, %d %b %Y %X"},  {"{rfc850}", "%A, %d-%b-%y %X"},
    {"{ansi-c}", "%a %b %d %X %Y"},   {"{iso8601c}", "%Y%m%dT%H%M%S"},
    {"{iso8601}", "%Y-%m-%d %X"},     {"{seconds}", nullptr},
};

// Writes the date for placeholder letter at templ (just behind the letter);
// returns the characters of a format name it consumed.
static size_t FormatDate(char letter, time_t t, const char *templ, std::string &out)
{
    bool gmt = letter == 'n' || letter == 't';
    const char *format = "%a, %d %b %Y %X";
    size_t used = 0;
    for (const DateFormat &d : DateFormats) {
        size_t n = strlen(d.name);
        if (!strncasecmp(templ, d.name, n)) {
            format = d.format;
            used = n;
            break;
        }
    }
    struct tm tm {};
    if (gmt)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    if (!format) {
        out = std::to_string((long)mktime(&tm));
        return used;
    }
    char buf[36];
    size_t n = strftime(buf, sizeof buf, format, &tm);
    buf[n] = '\0';
    out = buf;
    if (gmt)
        out += strncasecmp(templ, "{i", 2) == 0 ? "Z" : " GMT";
    return used;
}

// ---- temporary copies ----

// Makes an empty file only this user can open; its name goes to name.
static bool MakeTempFile(char *name, size_t size)
{
    const char *dir = getenv("TMPDIR");
    if (!dir || dir[0] != '/' || strlen(dir) > 200)
        dir = "/tmp";
    snprintf(name, size, "%s%srvlnXXXXXX", dir, dir[strlen(dir) - 1] == '/' ? "" : "/");
    int fd = mkstemp(name);
    if (fd < 0) {
        Log(LOG_BOTH, "<BR><B>Error: Cannot open temporary file [%s]: %s.</B>", name, strerror(errno));
        name[0] = '\0';
        return false;
    }
    close(fd);
    return true;
}

// ---- filling ----

static const char *Text(const char *s)
{
    return s ? s : "";
}

int CommandFill(URL *url, const char *templ, char *output, int *flags, char *tempname)
{
    int dummyflags;
    char dummyname[256];
    if (!flags)
        flags = &dummyflags;
    if (!tempname)
        tempname = dummyname;
    *flags = 0;
    tempname[0] = '\0';
    if (output)
        output[0] = '\0';
    if (!url || !templ || !output)
        return 0;

    std::string out;
    ShellState st;
    // Appends a piece of template text whole, or ends the text when it would
    // not fit.
    auto literal = [&](const char *s, size_t n) {
        if (out.size() + n > (size_t)CMD_TEXT_MAX) {
            *flags |= CMD_FLAG_CUT;
            return false;
        }
        for (size_t i = 0; i < n; i++)
            Feed(st, s[i]);
        out.append(s, n);
        return true;
    };
    auto value = [&](const std::string &v) {
        std::string q;
        if (!Quoted(st, v, q)) {
            *flags |= CMD_FLAG_UNSAFE;
            return false;
        }
        if (out.size() + q.size() > (size_t)CMD_TEXT_MAX) {
            *flags |= CMD_FLAG_CUT;
            return false;
        }
        out += q;
        return true;
    };

    bool going = true;
    for (size_t i = 0; going && templ[i]; i++) {
        if (templ[i] != '%') {
            going = literal(templ + i, 1);
            continue;
        }
        char c = templ[i + 1];
        if (c == '\0') {
            going = literal("%", 1);
            continue;
        }
        i++;
        switch (c) {
        case 'u': going = value(ExpandURL(url, K_CMDURL)); break;
        case 'p':
            going = value(url->Referrer ? url->Referrer : ExpandURL(url, K_CMDURL));
            break;
        case 'P': going = value(Text(url->Referrer ? url->ReferrerFile : url->LocalName)); break;
        case 'h': going = value(Text(url->Host)); break;
        case 'H': going = value(url->ServerType ? url->ServerType : "unknown"); break;
        case 'r': going = value(Text(url->Path)); break;
        case 'l':
        case 's': going = value(Text(url->LocalName)); break;
        case 'c':
            if (!url->ContentType) {
                *flags |= CMD_FLAG_NOTYPE;
                going = false;
            } else {
                going = value(url->ContentType);
            }
            break;
        case 'd': going = value(std::to_string(url->Depth)); break;
        case 'f':
        case 'F':
            if (!tempname[0] && MakeTempFile(tempname, 256))
                *flags |= CMD_FLAG_COPY;
            if (c == 'F' && tempname[0])
                *flags |= CMD_FLAG_URLLINE;
            going = value(tempname);
            break;
        case 'n':
        case 'N':
        case 't':
        case 'T': {
            std::string date;
            time_t t = (c == 'n' || c == 'N') ? time(nullptr) : url->ModTime;
            i += FormatDate(c, t, templ + i + 1, date);
            going = value(date);
            break;
        }
        case '%': going = literal("%", 1); break;
        case ' ': break;
        default: going = literal(templ + i - 1, 2); break;
        }
    }
    memcpy(output, out.data(), out.size());
    output[out.size()] = '\0';
    return (int)out.size();
}
