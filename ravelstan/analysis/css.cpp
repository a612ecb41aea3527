// Stylesheets: finding the references of CSS text and writing them back as
// local names.
#include "ravelstan/analysis/css.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/analysis/html.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/storage/naming.h"

namespace {

bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsNameChar(unsigned char c) { return isalnum(c) || c == '-' || c == '_' || c >= 0x80; }

// An escape at s[i] (a backslash not before a line end): what it stands for
// goes to out; returns the index behind it.
size_t Escape(const std::string &s, size_t i, std::string &out)
{
    size_t j = i + 1;
    if (j >= s.size())
        return j;
    if (isxdigit((unsigned char)s[j])) {
        unsigned long cp = 0;
        size_t k = 0;
        for (; k < 6 && j < s.size() && isxdigit((unsigned char)s[j]); k++, j++)
            cp = cp * 16 + (unsigned long)(isdigit((unsigned char)s[j]) ? s[j] - '0'
                                                                         : tolower((unsigned char)s[j]) - 'a' + 10);
        if (j + 1 < s.size() && s[j] == '\r' && s[j + 1] == '\n')
            j += 2;
        else if (j < s.size() && IsWhite((unsigned char)s[j]))
            j++;
        AppendUtf8(out, cp);
        return j;
    }
    out += s[j];
    return j + 1;
}

// A string at s[i] (its opening quote). Its text goes to value; end is where
// the closing quote is (or the end of the text). Returns the index behind
// it; value is cleared and ok false for a string a line end broke.
size_t String(const std::string &s, size_t i, std::string &value, size_t &end, bool &ok)
{
    char q = s[i];
    value.clear();
    ok = true;
    size_t j = i + 1;
    while (j < s.size()) {
        char c = s[j];
        if (c == q) {
            end = j;
            return j + 1;
        }
        if (c == '\n' || c == '\r' || c == '\f') {
            ok = false;
            value.clear();
            end = j;
            return j;
        }
        if (c == '\\') {
            if (j + 1 < s.size() && (s[j + 1] == '\n' || s[j + 1] == '\f')) {
                j += 2;
            } else if (j + 2 < s.size() && s[j + 1] == '\r' && s[j + 2] == '\n') {
                j += 3;
            } else {
                j = Escape(s, j, value);
            }
            continue;
        }
        value += c;
        j++;
    }
    end = j;
    return j;
}

// The unquoted form of url() from s[i] on (behind any white space): adds
// the reference unless it is broken; returns the index of its ')' (or the
// end).
size_t Unquoted(const std::string &s, size_t i, bool import, std::vector<CssRef> &refs)
{
    std::string url;
    size_t j = i, end = i;
    bool bad = false;
    while (j < s.size() && s[j] != ')') {
        unsigned char c = (unsigned char)s[j];
        if (IsWhite(c)) {
            end = j;
            while (j < s.size() && IsWhite((unsigned char)s[j]))
                j++;
            if (j < s.size() && s[j] != ')')
                bad = true;
            break;
        }
        if (c == '"' || c == '\'' || c == '(' || c < 0x20 || c == 0x7f ||
            (c == '\\' && (j + 1 >= s.size() || s[j + 1] == '\n' || s[j + 1] == '\r' || s[j + 1] == '\f'))) {
            bad = true;
            break;
        }
        j = c == '\\' ? Escape(s, j, url) : j + 1;
        if (c != '\\')
            url += (char)c;
        end = j;
    }
    if (bad) {
        // The rest of a broken url() is skipped, escaped ')' included.
        while (j < s.size() && s[j] != ')')
            j += s[j] == '\\' && j + 1 < s.size() ? 2 : 1;
        return j;
    }
    if (!url.empty())
        refs.push_back({i, end, url, 0, import});
    return j;
}

bool NameIs(const std::string &name, const char *word) { return strcasecmp(name.c_str(), word) == 0; }

}  // namespace

std::vector<CssRef> CssReferences(const std::string &s)
{
    std::vector<CssRef> refs;
    size_t i = 0, n = s.size();
    bool import = false;  // behind an @import, before its stylesheet
    std::string value;
    while (i < n) {
        unsigned char c = (unsigned char)s[i];
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
        } else if (c == '"' || c == '\'') {
            size_t end;
            bool ok;
            size_t next = String(s, i, value, end, ok);
            if (import && ok && !value.empty())
                refs.push_back({i + 1, end, value, (char)c, true});
            import = false;
            i = next;
        } else if (c == '@') {
            size_t j = i + 1;
            while (j < n && IsNameChar((unsigned char)s[j]))
                j++;
            import = NameIs(s.substr(i + 1, j - i - 1), "import");
            i = j;
        } else if (IsNameChar(c) || (c == '\\' && i + 1 < n && s[i + 1] != '\n')) {
            std::string name;
            while (i < n && (IsNameChar((unsigned char)s[i]) || (s[i] == '\\' && i + 1 < n && s[i + 1] != '\n'))) {
                if (s[i] == '\\')
                    i = Escape(s, i, name);
                else
                    name += s[i++];
            }
            if (i < n && s[i] == '(' && NameIs(name, "url")) {
                size_t j = i + 1;
                while (j < n && IsWhite((unsigned char)s[j]))
                    j++;
                if (j < n && (s[j] == '"' || s[j] == '\'')) {
                    size_t end;
                    bool ok;
                    i = String(s, j, value, end, ok);
                    if (ok && !value.empty())
                        refs.push_back({j + 1, end, value, s[j], import});
                } else {
                    i = Unquoted(s, j, import, refs);
                }
            }
            import = false;
        } else {
            if (!IsWhite(c))
                import = false;
            i++;
        }
    }
    return refs;
}

namespace {

// A new reference in the form of the old one: inside its quotes, or bare
// inside url().
std::string CssText(const std::string &text, char quote)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n' || c == '\r' || c == '\f' || c < 0x20 || c == 0x7f || (!quote && IsWhite(c))) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\%x ", c);
            out += hex;
        } else if (c == '\\' || (quote && c == (unsigned char)quote) ||
                   (!quote && (c == '"' || c == '\'' || c == '(' || c == ')'))) {
            out += '\\';
            out += (char)c;
        } else {
            out += (char)c;
        }
    }
    return out;
}

bool IsData(const std::string &ref) { return HasService(ref.c_str()) == 4 && strncasecmp(ref.c_str(), "data", 4) == 0; }

}  // namespace

std::string CssRewrite(const std::string &text, int *count)
{
    std::vector<CssRef> refs = CssReferences(text);
    if (count)
        *count = (int)refs.size();
    if (refs.empty())
        return text;
    std::string out;
    size_t at = 0;
    for (const CssRef &r : refs) {
        out.append(text, at, r.Start - at);
        at = r.End;
        size_t hash = r.Url.find('#');
        std::string ref = r.Url.substr(0, hash);
        // A fragment alone names something in this text; data: holds the
        // file itself.
        if (ref.empty() || IsData(ref)) {
            out.append(text, r.Start, r.End - r.Start);
            continue;
        }
        int result = AddURL(ref.c_str(), r.Import ? LINK_REQUISITE_PAGE : LINK_REQUISITE, STR_NEWREF, 0);
        std::string newText = Dstrval(STR_NEWREF);
        ShowReference(r.Import ? LINK_REQUISITE_PAGE : LINK_REQUISITE, result, newText);
        if (KeptAsWritten(ref, result)) {
            out.append(text, r.Start, r.End - r.Start);
            continue;
        }
        if (hash != std::string::npos)
            newText += r.Url.substr(hash);
        out += CssText(newText, r.Quote);
    }
    out.append(text, at, std::string::npos);
    return out;
}

static bool IsStylesheet(URL *url)
{
    if (url->ContentType && strncasecmp(url->ContentType, "text/css", 8) == 0)
        return true;
    return (!url->ContentType || !*url->ContentType) && CheckExt(url->LocalName) == 2;
}

int ProcessStylesheet(URL *url, FILE *file)
{
    if (!Settings.Offline || !url || url != Html || !url->Stream || !IsStylesheet(url))
        return 0;
    long start = ftell(url->Stream);
    if (start < 0)
        return 0;
    std::string body;
    char buf[16384];
    size_t got;
    while (body.size() <= CSS_MAX && (got = fread(buf, 1, sizeof buf, url->Stream)) > 0)
        body.append(buf, got);
    if (body.size() > CSS_MAX) {
        clearerr(url->Stream);
        fseek(url->Stream, start, SEEK_SET);
        return 0;
    }
    std::string out = CssRewrite(body);
    if (file)
        fwrite(out.data(), 1, out.size(), file);
    return 1;
}

int StyleBlock(URL *url, FILE *file)
{
    FILE *in = url ? url->Stream : nullptr;
    long start = in ? ftell(in) : -1;
    if (start < 0)
        return 0;
    // The block ends where "</style" is followed by white space, '/' or '>'.
    static const char endTag[] = "</style";
    const size_t n = sizeof endTag - 1;
    std::string body;
    size_t end = std::string::npos;
    int c;
    while (body.size() <= CSS_MAX && (c = getc_unlocked(in)) != EOF) {
        body += (char)c;
        size_t len = body.size();
        if (len > n && (IsWhite((unsigned char)c) || c == '/' || c == '>') &&
            strncasecmp(body.c_str() + len - 1 - n, endTag, n) == 0) {
            end = len - 1 - n;
            break;
        }
    }
    clearerr(in);
    if (end == std::string::npos)
        end = body.size();
    // The end tag is left for the scan to read as a tag.
    fseek(in, start + (long)end, SEEK_SET);
    body.resize(end);
    std::string out = body.size() > CSS_MAX ? body : CssRewrite(body);
    if (file)
        fwrite(out.data(), 1, out.size(), file);
    return (int)end;
}
