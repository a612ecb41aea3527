// Finding a tag's attribute and the exact extent of its value.
#include <cctype>
#include <cstring>
#include <strings.h>

#include "ravelstan/analysis/html.h"

// The C library's white space (the program keeps the "C" locale).
static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static bool IsQuote(char c) { return c == '"' || c == '\''; }

// End of an unquoted value scanned from behind its first character: at '>'
// or white space.
static int ScanValue(const char *text, int len, int from)
{
    int i = from;
    while (i < len && text[i] != '>' && !IsSpace(text[i]))
        i++;
    return i;
}

// Start of the word after the one at i. A quoted value is one piece of its
// word, so words inside it are not taken for attributes; an unclosed quote
// is not.
static int NextWord(const char *text, int len, int i)
{
    while (i < len && !IsSpace(text[i])) {
        if (text[i] == '=') {
            int k = i + 1;
            while (k < len && IsSpace(text[k]))
                k++;
            if (k < len && IsQuote(text[k])) {
                const void *close = memchr(text + k + 1, text[k], len - k - 1);
                if (close) {
                    i = (int)((const char *)close - text) + 1;
                    continue;
                }
            }
        }
        i++;
    }
    while (i < len && IsSpace(text[i]))
        i++;
    return i;
}

// Whether name (letters compared without case) occurs anywhere in text: an
// attribute that is not there is not looked for word by word.
static bool ContainsFolded(const char *text, int len, const char *name)
{
    int n = (int)strlen(name);
    char lower = (char)tolower((unsigned char)name[0]), upper = (char)toupper((unsigned char)name[0]);
    for (int i = 0; i + n <= len; i++)
        if ((text[i] == lower || text[i] == upper) && strncasecmp(text + i, name, n) == 0)
            return true;
    return false;
}

int FindToken(const char *text, const char *tag, const char *attribute, const char *separator,
              TokenPos *pos)
{
    *pos = TokenPos{};
    if (!text)
        return 0;
    int len = (int)strlen(text);
    // An attribute is found only with its separator behind it: most tags
    // (ends of elements, list items, paragraphs) have none at all.
    if (attribute && *attribute && separator && *separator &&
        (!strstr(text, separator) || !ContainsFolded(text, len, attribute)))
        return 0;
    int i = 0;
    while (i < len && text[i] == '<')
        i++;
    if (i >= len || !(isalpha((unsigned char)text[i]) || text[i] == '/' || text[i] == '!'))
        return 0;

    if (tag && *tag) {
        int n = (int)strlen(tag);
        if (len - i < n + 1 || strncasecmp(text + i, tag, n) != 0 || !IsSpace(text[i + n]))
            return 0;
        i += n;
    } else {
        while (i < len && !IsSpace(text[i]))
            i++;
    }
    while (i < len && IsSpace(text[i]))
        i++;
    if (!attribute || !*attribute)
        return 1;

    // The attribute begins a word and is not the front of a longer name; its
    // separator follows it, with nothing but white space between (a bare
    // attribute must not take the next attribute's value). A directive such
    // as "#include" takes the value of the parameter behind it.
    int an = (int)strlen(attribute);
    size_t sn = strlen(separator);
    bool directive = attribute[0] == '#';
    int at = -1, after = -1;
    while (i < len) {
        if (len - i >= an && strncasecmp(text + i, attribute, an) == 0 &&
            !isalnum((unsigned char)text[i + an])) {
            int j = i + an;
            if (directive) {
                const char *sep = strstr(text + j, separator);
                j = sep ? (int)(sep - text) : len;
            }
            while (j < len && IsSpace(text[j]))
                j++;
            if ((size_t)(len - j) >= sn && strncmp(text + j, separator, sn) == 0) {
                at = i;
                after = j + (int)sn;
                break;
            }
            if (directive)
                break;
        }
        i = NextWord(text, len, i);
    }
    if (at < 0)
        return 0;

    int v = after;
    while (v < len && IsSpace(text[v]))
        v++;
    // A quoted value runs to its closing quote, '<' and '>' included; a
    // quote that never closes is taken as part of an unquoted value.
    int close = -1;
    if (v < len && IsQuote(text[v])) {
        const void *q = memchr(text + v + 1, text[v], len - v - 1);
        close = q ? (int)((const char *)q - text) : -1;
        v++;
        while (v < len && v != close && IsSpace(text[v]))
            v++;
    }

    int end;
    if (len - v >= 2 && text[v] == '&' && text[v + 1] == '{') {
        // A script entity runs through its "};" (or its ';').
        const char *brace = strchr(text + v, '}');
        const char *semi = strchr(text + v, ';');
        if (brace)
            end = (int)(brace - text) + 2;
        else if (semi)
            end = (int)(semi - text) + 1;
        else
            end = len;
        if (end > len)
            end = len;
    } else if (close >= 0) {
        end = close;
    } else if (v >= len || text[v] == '>') {
        // Nothing before the tag's end: an empty value, so the '>' stays.
        end = v;
    } else {
        end = ScanValue(text, len, v + 1);
        if (end > v && IsQuote(text[end - 1]))
            end--;
        if (end - v == 1 && IsQuote(text[v]))
            v++;
    }

    int attrEnd = end;
    while (attrEnd < len && IsQuote(text[attrEnd]))
        attrEnd++;

    // A '#' that begins a numeric character reference is no fragment.
    int frag = end;
    for (int k = v; k < end; k++)
        if (text[k] == '#' && !(k > v && text[k - 1] == '&' && k + 1 < end &&
                                (isdigit((unsigned char)text[k + 1]) ||
                                 ((text[k + 1] == 'x' || text[k + 1] == 'X') && k + 2 < end &&
                                  isxdigit((unsigned char)text[k + 2]))))) {
            frag = k;
            break;
        }
    pos->AttrStart = at;
    pos->AfterSep = after;
    pos->ValueStart = v;
    pos->ValueEnd = end;
    pos->FragStart = frag;
    pos->AttrEnd = attrEnd;
    return 1;
}

// The names TagAttributes knows, in the order of their bits.
static const char *const RuleAttributes[] = {"action", "background", "bgsound", "lowsrc", "dynsrc", "href",
                                             "src", "srcset", "poster", "style", "xlink:href"};

unsigned TagAttributes(const char *text)
{
    if (!text)
        return 0;
    int len = (int)strlen(text);
    int i = 0;
    while (i < len && text[i] == '<')
        i++;
    while (i < len && !IsSpace(text[i]))
        i++;
    while (i < len && IsSpace(text[i]))
        i++;
    unsigned found = 0;
    while (i < len) {
        char first = (char)tolower((unsigned char)text[i]);
        for (unsigned k = 0; k < sizeof RuleAttributes / sizeof RuleAttributes[0]; k++) {
            const char *name = RuleAttributes[k];
            int n = (int)strlen(name);
            if (first == name[0] && len - i >= n && strncasecmp(text + i, name, n) == 0 &&
                !isalnum((unsigned char)text[i + n]))
                found |= 1u << k;
        }
        i = NextWord(text, len, i);
    }
    return found;
}
