// Conditions of "if" and "else if" lines.
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "tarnik/rules/rules.h"

// A name is true when defined (case-sensitive) with a value other than
// "0" and "false"; an empty value counts as true.
static bool NameTrue(const std::string &name)
{
    TagEntry *e = TagLookup(T_DEFINE, name.c_str());
    if (!e)
        return false;
    if (!e->Value)
        return true;
    return strcmp(e->Value, "0") != 0 && strcasecmp(e->Value, "false") != 0;
}

// Operators have equal precedence and group to the right.
static bool Evaluate(const char *s, int n)
{
    bool value = true;  // an empty condition is true
    bool negate = false;
    int i = 0;
    while (i < n) {
        char c = s[i];
        if (c == ' ' || c == '\t') {
            i++;
        } else if (c == '!') {
            negate = !negate;
            i++;
        } else if (c == '(') {
            int depth = 1, j = i + 1;
            while (j < n) {
                if (s[j] == '(')
                    depth++;
                else if (s[j] == ')' && --depth == 0)
                    break;
                j++;
            }
            bool group = Evaluate(s + i + 1, j - i - 1);
            value = negate ? !group : group;
            negate = false;
            i = j < n ? j + 1 : n;
        } else if (c == '&') {
            if (negate)
                return false;
            return Evaluate(s + i + 1, n - i - 1) && value;
        } else if (c == '|') {
            if (negate)
                return true;
            return value || Evaluate(s + i + 1, n - i - 1);
        } else if (c == ')') {
            i++;  // a stray closing parenthesis
        } else {
            std::string name;
            int j = i;
            if (c == '{') {
                // {NAME} names a variable that may hold operator characters
                j = i + 1;
                while (j < n && s[j] != '}')
                    j++;
                name.assign(s + i + 1, j - i - 1);
                i = j < n ? j + 1 : n;
            } else {
                while (j < n && !strchr("()&|", s[j]))
                    j++;
                name.assign(s + i, j - i);
                while (!name.empty() && isspace((unsigned char)name.back()))
                    name.pop_back();
                i = j;
            }
            bool v = NameTrue(name);
            value = negate ? !v : v;
            negate = false;
        }
    }
    return negate ? false : value;  // a dangling "!" negates nothing
}

int ArgIf(const char *text, int length)
{
    if (!text)
        return 1;
    int start = 0;
    while (start < length && (isspace((unsigned char)text[start]) ||
                              iscntrl((unsigned char)text[start])))
        start++;
    if (length > start && isspace((unsigned char)text[length - 1]))
        length--;
    if (length <= start)
        return 1;
    return Evaluate(text + start, length - start) ? 1 : 0;
}
