// The tag rules: which attributes carry references and how each is rewritten.
#include "ravelstan/analysis/html.h"
#include "ravelstan/analysis/css.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/net/net.h"
#include "ravelstan/ui/screen.h"

// The C library's white space (the program keeps the "C" locale).
static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A tag that runs on this long without its end is broken; it is handed on as
// it is rather than read into memory to the end of the document.
static constexpr size_t TAG_MAX = 1 << 20;

// Page text copied into an HTML log stays text there.
static std::string LogText(const char *s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n && s[i]; i++) {
        if (s[i] == '<')
            out += "&lt;";
        else if (s[i] == '>')
            out += "&gt;";
        else
            out += s[i];
    }
    return out;
}

// The tag name followed by white space or, when closed is set, by '>'.
static bool TagIs(const char *text, const char *name, bool closed)
{
    // Names are written in lower case: most tags differ at once.
    if ((text[0] | 0x20) != name[0])
        return false;
    size_t n = strlen(name);
    if (strncasecmp(text, name, n) != 0)
        return false;
    char c = text[n];
    return IsSpace(c) || (closed && c == '>');
}

// A tag text into its string. Only what the string held is cleared: after
// one long tag the string keeps its size, and wiping all of it for every
// later tag would cost as much as that tag each time.
static void SetTag(int key, const std::string &text)
{
    Dstrval(key)[0] = 0;
    DstrlenFind(key);
    Dstrncat(key, text.data(), (int)text.size());
}

// A server-side include is read by the server, not the browser: its value
// holds no character references.
static bool IsInclude(const std::string &tag) { return tag.compare(0, 3, "!--") == 0; }

// The reference in the value at pos, as the page means it.
static void Reference(const std::string &tag, const TokenPos *pos, std::string &out)
{
    out.assign(tag, pos->ValueStart, pos->FragStart - pos->ValueStart);
    // Without a '&' there is nothing to decode.
    if (!IsInclude(tag) && out.find('&') != std::string::npos)
        out = DecodeReferences(out);
}

// A reference that names a service of its own other than http (file:,
// mailto:, javascript:, ...) and is not followed stays as the page wrote it.
bool KeptAsWritten(const std::string &ref, int result)
{
    if (result != ADD_NOTQUEUED && result != ADD_JAVASCRIPT)
        return false;
    int n = HasService(ref.c_str());
    return n > 0 && !(n == 4 && strncasecmp(ref.c_str(), "http", 4) == 0);
}

// The tag with the value at pos replaced: the text before the separator,
// the new value quoted, its old fragment, the rest behind the attribute.
static const std::string &Rewrite(const std::string &tag, const TokenPos *pos, const std::string &text)
{
    // Put together in strings kept for the run: every reference of every
    // page is rewritten, and the result is copied into the tag at once.
    static std::string value, out;
    if (IsInclude(tag) || text.find('&') == std::string::npos)
        value.assign(text);
    else
        value.assign(AttributeText(text));
    value.append(tag, pos->FragStart, pos->ValueEnd - pos->FragStart);
    out.clear();
    out.append(tag, 0, pos->AfterSep);
    if (value.find('"') == std::string::npos)
        out.append(1, '"').append(value).append(1, '"');
    else
        out += QuoteValue(value, false);
    out.append(tag, pos->AttrEnd, std::string::npos);
    return out;
}

void ShowReference(int kind, int result, const std::string &text)
{
    int shown = result == ADD_NOTQUEUED ? LINK_SERVICE
                : result == ADD_JAVASCRIPT ? LINK_JAVASCRIPT
                : result == ADD_ENTITY ? LINK_ENTITY
                : kind;
    Gui_DisplayLink(shown, text.c_str());
}

void ProcessType(int kind, const TokenPos *pos, int key)
{
    // Strings kept for the run (a page's scan is never entered again from
    // within): most tags and references are longer than a string holds
    // without a heap block.
    static std::string copy, ref, text;
    copy.assign(Dstrval(key));
    Reference(copy, pos, ref);

    int result = AddURL(ref.c_str(), kind, STR_NEWREF, 0);
    text.assign(Dstrval(STR_NEWREF));
    ShowReference(kind, result, text);

    if ((result == ADD_NOTQUEUED || result > ADD_ENTITY) && Settings.RemoveRestricted) {
        SetTag(key, copy.substr(0, pos->AttrStart) + copy.substr(pos->AttrEnd));
        return;
    }
    if (KeptAsWritten(ref, result))
        return;
    // A script entity is written bare, as it came.
    if (result == ADD_ENTITY)
        SetTag(key, copy.substr(0, pos->AfterSep) + copy.substr(pos->ValueStart, pos->ValueEnd - pos->ValueStart) +
                        copy.substr(pos->AttrEnd));
    else
        SetTag(key, Rewrite(copy, pos, text));
}

void ProcessByHost(const TokenPos *pos, int key)
{
    std::string copy = Dstrval(key);
    std::string ref;
    Reference(copy, pos, ref);
    if (KeptAsWritten(ref, ADD_NOTQUEUED))
        return;
    std::string text;
    if (ref.empty() && Dstrlen(STR_BASE) == 0 && Html) {
        // An empty reference is the document itself, not its server's root.
        text = ExpandURL(Html, STR_TAGURL);
    } else {
        URL *url = AllocURL(ref.c_str(), Html);
        if (!url)
            return;
        text = ExpandURL(url, STR_TAGURL);
        FreeURL(url);
    }
    SetTag(key, Rewrite(copy, pos, text));
}

// The base tag: its href becomes the base URL and leaves the stored tag, so
// the local copy's relative links work against the local tree.
static void TagBase(const TokenPos *pos, int key)
{
    std::string copy = Dstrval(key);
    std::string ref;
    Reference(copy, pos, ref);
    Dstrcpy(STR_BASE, ref.c_str());
    Log(LOG_BOTH, "  <br>BASE URL is %s<br>", LogText(Dstrval(STR_BASE), Dstrlen(STR_BASE)).c_str());
    SetTag(key, copy.substr(0, pos->AttrStart) + copy.substr(pos->AttrEnd));
}

void TagReplace(const TokenPos *pos, const std::string &base, std::string &buffer, int kind)
{
    std::string value = DecodeReferences(buffer.substr(pos->ValueStart, pos->ValueEnd - pos->ValueStart));
    std::string ref = HasService(value.c_str()) || HasHost(value.c_str()) ? value : base + value;
    int result = AddURL(ref.c_str(), kind, STR_OBJREF, 0);
    std::string text = Dstrval(STR_OBJREF);
    Gui_DisplayLink(kind, text.c_str());
    if (KeptAsWritten(ref, result))
        return;
    text = AttributeText(text);

    // The quote that opened the value, if any.
    int q = pos->AfterSep;
    while (q < pos->ValueStart && IsSpace(buffer[q]))
        q++;
    char quote = q < pos->ValueStart && (buffer[q] == '"' || buffer[q] == '\'') ? buffer[q] : 0;

    if (quote ? text.find(quote) == std::string::npos : QuoteValue(text, true) == text) {
        std::string close = quote ? std::string(1, quote) : std::string();
        buffer = buffer.substr(0, pos->ValueStart) + text + close + buffer.substr(pos->AttrEnd);
    } else {
        // The new text does not fit the old quoting: quote it afresh.
        buffer = buffer.substr(0, pos->AfterSep) + QuoteValue(text, false) + buffer.substr(pos->AttrEnd);
    }
}

void TagObject(const char *text, std::string &buffer, int kind)
{
    buffer = text;
    TokenPos pos;
    std::string base;
    if (FindToken(buffer.c_str(), "", "classbase", "=", &pos)) {
        base = buffer.substr(pos.ValueStart, pos.ValueEnd - pos.ValueStart);
        if (base.empty() || base.back() != '/')
            base += '/';
        buffer.erase(pos.AttrStart, pos.AttrEnd - pos.AttrStart);
    }
    for (const char *attribute : {"classid", "data", "code"})
        if (FindToken(buffer.c_str(), "", attribute, "=", &pos))
            TagReplace(&pos, base, buffer, kind);
}

void TagParam(const char *text, std::string &buffer)
{
    buffer = text;
    TokenPos type, value;
    if (FindToken(buffer.c_str(), "param", "valuetype", "=", &type) &&
        type.ValueEnd - type.ValueStart >= 3 && strncasecmp(buffer.c_str() + type.ValueStart, "ref", 3) == 0 &&
        FindToken(buffer.c_str(), "param", "value", "=", &value))
        TagReplace(&value, "", buffer, LINK_PARAM);
}

static void Write(FILE *file, const char *text, size_t n)
{
    // One thread: the stream needs no lock.
    if (file && n)
        fwrite_unlocked(text, 1, n, file);
}

// An object, param or applet tag: rewritten whole into a buffer, which is
// stored in place of the tag text.
static void TagWhole(FILE *file, int rule)
{
    std::string buffer;
    if (rule == LINK_PARAM)
        TagParam(Dstrval(STR_TAG), buffer);
    else
        TagObject(Dstrval(STR_TAG), buffer, rule);
    Write(file, buffer.data(), buffer.size());
    SetTag(STR_TAG, "");
}

static int ScriptBlock(URL *url, FILE *file)
{
    Log(LOG_BOTH, "  <li>Inline script: Language is ");
    TokenPos pos;
    const char *text = Dstrval(STR_TAG);
    if (FindToken(text, "script", "language", "=", &pos))
        Log(LOG_BOTH, "%s\n", LogText(text + pos.ValueStart, pos.ValueEnd - pos.ValueStart).c_str());
    else
        Log(LOG_BOTH, "unknown (probably JavaScript)\n");
    return IgnoreToken(url, file, "/script", STR_TAG);
}

// --- what an offline copy needs besides ---

// The elements of SVG that show another file.
static bool IsSvgImage(const char *tag)
{
    return TagIs(tag, "image", false) || TagIs(tag, "use", false) || TagIs(tag, "feimage", false);
}

// The kind of a tag's href: a link, unless an offline copy needs the file
// to show the page (stylesheets, icons, preloaded files, the manifest, the
// images of SVG).
static int HrefKind(const char *tag)
{
    if (!Settings.Offline)
        return LINK_HTML;
    if (IsSvgImage(tag))
        return LINK_REQUISITE;
    TokenPos pos;
    if (!TagIs(tag, "link", false) || !FindToken(tag, "link", "rel", "=", &pos))
        return LINK_HTML;
    std::string rel = DecodeReferences(std::string(tag + pos.ValueStart, pos.ValueEnd - pos.ValueStart));
    for (char &c : rel)
        c = (char)tolower((unsigned char)c);
    bool stylesheet = false, requisite = false, preload = false;
    size_t i = 0;
    while (i < rel.size()) {
        size_t j = i;
        while (j < rel.size() && !IsSpace(rel[j]))
            j++;
        std::string word = rel.substr(i, j - i);
        stylesheet |= word == "stylesheet";
        preload |= word == "preload";
        requisite |= word == "icon" || word == "manifest" || word == "modulepreload" ||
                     (word.size() > 5 && word.compare(word.size() - 5, 5, "-icon") == 0) ||
                     word == "apple-touch-icon-precomposed";
        i = j < rel.size() ? j + 1 : j;
    }
    if (stylesheet)
        return LINK_REQUISITE_PAGE;
    if (preload) {
        // A stylesheet loaded ahead has references of its own.
        bool style = FindToken(tag, "link", "as", "=", &pos) && pos.ValueEnd - pos.ValueStart == 5 &&
                     strncasecmp(tag + pos.ValueStart, "style", 5) == 0;
        return style ? LINK_REQUISITE_PAGE : LINK_REQUISITE;
    }
    return requisite ? LINK_REQUISITE : LINK_HTML;
}

// Where the URLs of a srcset value are: candidates separated by commas, each
// a URL and, after white space, descriptors (which may hold commas in
// parentheses).
static std::vector<std::pair<size_t, size_t>> SrcsetURLs(const std::string &v)
{
    std::vector<std::pair<size_t, size_t>> spans;
    size_t i = 0, n = v.size();
    while (i < n) {
        while (i < n && (IsSpace(v[i]) || v[i] == ','))
            i++;
        if (i >= n)
            break;
        size_t start = i;
        while (i < n && !IsSpace(v[i]))
            i++;
        size_t end = i;
        if (v[end - 1] == ',') {
            while (end > start && v[end - 1] == ',')
                end--;
        } else {
            bool inParens = false;
            for (; i < n; i++) {
                if (v[i] == '(')
                    inParens = true;
                else if (v[i] == ')')
                    inParens = false;
                else if (v[i] == ',' && !inParens)
                    break;
            }
        }
        if (end > start)
            spans.push_back({start, end});
    }
    return spans;
}

// Every URL of a srcset value handed to the crawl as an image and replaced
// by the text AddURL gives for it.
static void ProcessSrcset(const TokenPos *pos, int key)
{
    std::string copy = Dstrval(key);
    std::string value = DecodeReferences(copy.substr(pos->ValueStart, pos->ValueEnd - pos->ValueStart));
    std::string out;
    size_t at = 0;
    for (auto [start, end] : SrcsetURLs(value)) {
        out.append(value, at, start - at);
        at = end;
        std::string url = value.substr(start, end - start);
        size_t hash = url.find('#');
        std::string ref = url.substr(0, hash);
        if (ref.empty()) {
            out += url;
            continue;
        }
        int result = AddURL(ref.c_str(), LINK_IMAGE, STR_NEWREF, 0);
        std::string text = Dstrval(STR_NEWREF);
        ShowReference(LINK_IMAGE, result, text);
        out += KeptAsWritten(ref, result) ? url : text + (hash == std::string::npos ? "" : url.substr(hash));
    }
    out.append(value, at, std::string::npos);
    SetTag(key, copy.substr(0, pos->AfterSep) + QuoteValue(AttributeText(out), false) + copy.substr(pos->AttrEnd));
}

// A style attribute's url() references rewritten; 0 when it has none.
static int ProcessStyle(const TokenPos *pos, int key)
{
    std::string copy = Dstrval(key);
    std::string css = DecodeReferences(copy.substr(pos->ValueStart, pos->ValueEnd - pos->ValueStart));
    int count = 0;
    std::string rewritten = CssRewrite(css, &count);
    if (rewritten != css)
        SetTag(key, copy.substr(0, pos->AfterSep) + QuoteValue(AttributeText(rewritten), false) +
                        copy.substr(pos->AttrEnd));
    return count > 0;
}

// The attributes only an offline copy follows: image sets, posters,
// backgrounds of any element, the images of SVG, style attributes. 1 when
// the tag had one.
static int OfflineRules(unsigned has)
{
    int found = 0;
    TokenPos pos;
    if ((has & ATTR_SRCSET) && FindToken(Dstrval(STR_TAG), "", "srcset", "=", &pos)) {
        ProcessSrcset(&pos, STR_TAG);
        found = 1;
    }
    if ((has & ATTR_POSTER) && FindToken(Dstrval(STR_TAG), "video", "poster", "=", &pos)) {
        ProcessType(LINK_IMAGE, &pos, STR_TAG);
        found = 1;
    }
    if ((has & ATTR_BACKGROUND) && !TagIs(Dstrval(STR_TAG), "body", false) &&
        FindToken(Dstrval(STR_TAG), "", "background", "=", &pos)) {
        ProcessType(LINK_IMAGE, &pos, STR_TAG);
        found = 1;
    }
    const char *tag = Dstrval(STR_TAG);
    if ((has & ATTR_XLINKHREF) && IsSvgImage(tag) && FindToken(tag, "", "xlink:href", "=", &pos)) {
        ProcessType(LINK_REQUISITE, &pos, STR_TAG);
        found = 1;
    }
    if ((has & ATTR_STYLE) && FindToken(Dstrval(STR_TAG), "", "style", "=", &pos) && ProcessStyle(&pos, STR_TAG))
        found = 1;
    return found;
}

// A tag text that starts a comment (FindToken skips the '<' in front too).
static bool IsComment(const char *text)
{
    while (*text == '<')
        text++;
    return strncmp(text, "!--", 3) == 0;
}

// Whether the tag's name may be one starting with the lower-case letter:
// most tags are no object, param or applet, and say so at their first letter.
static bool NameStarts(const char *text, char letter)
{
    while (*text == '<')
        text++;
    return (*text | 0x20) == letter;
}

int ProcessToken(URL *url, FILE *file, int *flag)
{
    *flag = 0;
    // One buffer for every tag of the run: most tags are longer than a
    // string holds without a heap block.
    static std::string tag;
    int taken = ReadTag(url, tag, TAG_MAX);
    // A '<' before any '>' starts the next tag: give it back.
    if (!tag.empty() && tag.back() == '<' && url && url->Stream && ungetc('<', url->Stream) != EOF) {
        tag.pop_back();
        taken--;
    }
    SetTag(STR_TAG, tag);
    // Rewriting never adds an attribute: what the tag has now is all it has.
    const unsigned has = TagAttributes(Dstrval(STR_TAG));

    TokenPos pos;
    // Form actions point at the server they came from.
    if ((has & ATTR_ACTION) && FindToken(Dstrval(STR_TAG), "form", "action", "=", &pos)) {
        ProcessByHost(&pos, STR_TAG);
        *flag = 1;
    }
    // A server-side include written as a comment.
    bool include = IsComment(Dstrval(STR_TAG)) && FindToken(Dstrval(STR_TAG), "!--", "#include", "=", &pos);
    if (include) {
        ProcessType(LINK_HTML, &pos, STR_TAG);
        *flag = 1;
    }
    // Any other comment.
    if (!include && strncmp(Dstrval(STR_TAG), "!--", 3) == 0) {
        *flag = 1;
        int before = taken - Dstrlen(STR_TAG);
        return before + ProcessComment(url, file, STR_TAG);
    }
    // Background images and sounds of the page.
    for (auto [bit, attribute] : {std::pair{ATTR_BACKGROUND, "background"}, std::pair{ATTR_BGSOUND, "bgsound"}})
        if ((has & bit) && FindToken(Dstrval(STR_TAG), "body", attribute, "=", &pos)) {
            ProcessType(LINK_IMAGE, &pos, STR_TAG);
            *flag = 1;
        }
    // Objects, params and applets, with their classbase.
    if (Settings.XObject) {
        if (NameStarts(Dstrval(STR_TAG), 'o') && FindToken(Dstrval(STR_TAG), "object", "", "=", &pos)) {
            TagWhole(file, LINK_OBJECT);
            *flag = 1;
        }
        if (NameStarts(Dstrval(STR_TAG), 'p') && FindToken(Dstrval(STR_TAG), "param", "", "=", &pos)) {
            TagWhole(file, LINK_PARAM);
            *flag = 1;
        }
        if (NameStarts(Dstrval(STR_TAG), 'a') && FindToken(Dstrval(STR_TAG), "applet", "", "=", &pos)) {
            TagWhole(file, LINK_APPLET);
            *flag = 1;
        }
    }
    // Low-resolution and moving images.
    if ((has & ATTR_LOWSRC) && FindToken(Dstrval(STR_TAG), "", "lowsrc", "=", &pos)) {
        ProcessType(LINK_IMAGE, &pos, STR_TAG);
        *flag = 1;
    }
    if ((has & ATTR_DYNSRC) && FindToken(Dstrval(STR_TAG), "img", "dynsrc", "=", &pos)) {
        ProcessType(LINK_IMAGE, &pos, STR_TAG);
        *flag = 1;
    }
    // Anchors, other href attributes, the base tag.
    if ((has & ATTR_HREF) && FindToken(Dstrval(STR_TAG), "a", "href", "=", &pos)) {
        ProcessType(LINK_ANCHOR, &pos, STR_TAG);
        *flag = 1;
    } else if ((has & ATTR_HREF) && FindToken(Dstrval(STR_TAG), "", "href", "=", &pos)) {
        if (TagIs(Dstrval(STR_TAG), "base", false))
            TagBase(&pos, STR_TAG);
        else
            ProcessType(HrefKind(Dstrval(STR_TAG)), &pos, STR_TAG);
        *flag = 1;
    }
    // Frames are pages, scripts stay on their server, the rest images; an
    // offline copy takes the scripts and frames a page shows along.
    if ((has & ATTR_SRC) && FindToken(Dstrval(STR_TAG), "", "src", "=", &pos)) {
        const char *text = Dstrval(STR_TAG);
        if (TagIs(text, "frame", false) || TagIs(text, "iframe", false))
            ProcessType(Settings.Offline ? LINK_REQUISITE_PAGE : LINK_HTML, &pos, STR_TAG);
        else if (TagIs(text, "script", false) && Settings.Offline)
            ProcessType(LINK_REQUISITE, &pos, STR_TAG);
        else if (TagIs(text, "script", false))
            ProcessByHost(&pos, STR_TAG);
        else
            ProcessType(LINK_IMAGE, &pos, STR_TAG);
        *flag = 1;
    }
    if (Settings.Offline && OfflineRules(has))
        *flag = 1;
    // Blocks copied without scanning, and style blocks of an offline copy.
    if (Settings.Offline && TagIs(Dstrval(STR_TAG), "style", true)) {
        *flag = 1;
        int before = taken - Dstrlen(STR_TAG);
        Write(file, Dstrval(STR_TAG), (size_t)Dstrlen(STR_TAG));
        return before + Dstrlen(STR_TAG) + StyleBlock(url, file);
    }
    if (TagIs(Dstrval(STR_TAG), "script", true)) {
        *flag = 1;
        int before = taken - Dstrlen(STR_TAG);
        return before + ScriptBlock(url, file);
    }
    if (TagIs(Dstrval(STR_TAG), "xmp", true)) {
        *flag = 1;
        Log(LOG_BOTH, "  <li>Example code skipped.\n");
        int before = taken - Dstrlen(STR_TAG);
        return before + IgnoreToken(url, file, "/xmp", STR_TAG);
    }

    Write(file, Dstrval(STR_TAG), (size_t)Dstrlen(STR_TAG));
    return taken;
}
