// Conditions of "if" and "else if" lines.
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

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

// One operand and the operator after it.
struct Term {
    bool value;
    bool negate;  // a "!" still pending when the operator came
    char op;
};

// One parenthesised group (or the whole text) being read.
struct Group {
    std::vector<Term> terms;
    bool value = true;  // an empty condition is true
    bool negate = false;
    bool negateGroup = false;  // the "!" in front of this group
};

// Operators have equal precedence and group to the right: fold from the end.
static bool Finish(const Group &g)
{
    bool r = g.negate ? false : g.value;  // a dangling "!" negates nothing
    for (auto t = g.terms.rbegin(); t != g.terms.rend(); ++t) {
        if (t->negate)
            r = t->op != '&';
        else
            r = t->op == '&' ? t->value && r : t->value || r;
    }
    return r;
}

// Read without recursion, so that no nesting depth can exhaust the stack.
static bool Evaluate(const char *s, int n)
{
    std::vector<Group> stack(1);
    int i = 0;
    while (i < n) {
        Group &g = stack.back();
        char c = s[i];
        if (c == ' ' || c == '\t') {
            i++;
        } else if (c == '!') {
            g.negate = !g.negate;
            i++;
        } else if (c == '(') {
            bool negate = g.negate;
            g.negate = false;
            stack.emplace_back();
            stack.back().negateGroup = negate;
            i++;
        } else if (c == ')') {
            i++;
            if (stack.size() == 1)
                continue;  // a stray closing parenthesis
            bool v = Finish(g);
            bool negate = g.negateGroup;
            stack.pop_back();
            stack.back().value = negate ? !v : v;
        } else if (c == '&' || c == '|') {
            g.terms.push_back(Term{g.value, g.negate, c});
            g.value = true;  // the rest is read as a condition of its own
            g.negate = false;
            i++;
        } else {
            std::string name;
            int j;
            if (c == '{') {
                // {NAME} names a variable that may hold operator characters
                j = i + 1;
                while (j < n && s[j] != '}')
                    j++;
                name.assign(s + i + 1, j - i - 1);
                i = j < n ? j + 1 : n;
            } else {
                j = i;
                while (j < n && !strchr("()&|", s[j]))
                    j++;
                name.assign(s + i, j - i);
                while (!name.empty() && isspace((unsigned char)name.back()))
                    name.pop_back();
                i = j;
            }
            bool v = NameTrue(name);
            g.value = g.negate ? !v : v;
            g.negate = false;
        }
    }
    // Unclosed groups run to the end of the text.
    while (stack.size() > 1) {
        bool v = Finish(stack.back());
        bool negate = stack.back().negateGroup;
        stack.pop_back();
        stack.back().value = negate ? !v : v;
    }
    return Finish(stack.back());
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
