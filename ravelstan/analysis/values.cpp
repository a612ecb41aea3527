// Attribute values: what a page means by one (its character references
// decoded) and how a rewritten one is written back.
#include <cctype>
#include <cstring>
#include <string>

#include "ravelstan/analysis/html.h"

void AppendUtf8(std::string &out, unsigned long cp)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

// The references a URL may hold. The first four are also taken without
// their ';', unless a letter, digit or '=' follows (a query such as
// "&ltr=1" is not a reference).
static const struct {
    const char *Name;
    const char *Text;
    bool Bare;
} Named[] = {
    {"amp", "&", true}, {"lt", "<", true}, {"gt", ">", true}, {"quot", "\"", true}, {"apos", "'", false},
};

// A numeric reference at s[i] ("&#..."): its length, 0 when it is none.
static size_t Numeric(const std::string &s, size_t i, unsigned long *cp)
{
    size_t j = i + 2;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex)
        j++;
    size_t digits = j;
    unsigned long v = 0;
    while (j < s.size() && (hex ? isxdigit((unsigned char)s[j]) : isdigit((unsigned char)s[j]))) {
        int d = isdigit((unsigned char)s[j]) ? s[j] - '0' : (tolower((unsigned char)s[j]) - 'a' + 10);
        if (v <= 0x10FFFF)
            v = v * (hex ? 16 : 10) + (unsigned long)d;
        j++;
    }
    if (j == digits)
        return 0;
    if (j < s.size() && s[j] == ';')
        j++;
    *cp = v;
    return j - i;
}

std::string DecodeReferences(const std::string &value)
{
    if (value.find('&') == std::string::npos)
        return value;
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        if (value[i] != '&') {
            out += value[i++];
            continue;
        }
        unsigned long cp;
        if (i + 1 < value.size() && value[i + 1] == '#') {
            if (size_t n = Numeric(value, i, &cp)) {
                AppendUtf8(out, cp);
                i += n;
                continue;
            }
        }
        bool done = false;
        for (const auto &r : Named) {
            size_t n = strlen(r.Name);
            if (value.compare(i + 1, n, r.Name) != 0)
                continue;
            size_t after = i + 1 + n;
            if (after < value.size() && value[after] == ';') {
                out += r.Text;
                i = after + 1;
                done = true;
            } else if (r.Bare && (after >= value.size() ||
                                  !(isalnum((unsigned char)value[after]) || value[after] == '='))) {
                out += r.Text;
                i = after;
                done = true;
            }
            break;
        }
        if (!done)
            out += value[i++];
    }
    return out;
}

std::string AttributeText(const std::string &url)
{
    if (url.find('&') == std::string::npos)
        return url;
    std::string out;
    for (char c : url)
        out += c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

std::string QuoteValue(const std::string &text, bool bare)
{
    bool dq = text.find('"') != std::string::npos;
    bool sq = text.find('\'') != std::string::npos;
    if (bare && !text.empty() && !dq && !sq && text.find_first_of(" \t\n\r\f\v<>=`") == std::string::npos)
        return text;
    if (!dq)
        return '"' + text + '"';
    if (!sq)
        return '\'' + text + '\'';
    // Both quotes inside: written bare, with what would end a bare value
    // (or open a quoted one) as a reference.
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '>')
            out += "&gt;";
        else if (isspace(c) || (i == 0 && (c == '"' || c == '\'')))
            out += "&#" + std::to_string(c) + ";";
        else
            out += (char)c;
    }
    return out;
}
