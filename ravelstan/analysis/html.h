// HTML scanning: every tag of a saved document, its references queued and
// rewritten to local names.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

struct URL;

// Numbered strings of the scanner.
enum {
    STR_TAG = 31,        // text of the current tag, behind its '<'
    STR_TAGPIECE = 32,   // pieces read by IgnoreToken
    STR_TAGURL = 33,     // absolute URL written by ProcessByHost
    STR_NEWREF = 23,     // replacement text of a rewritten reference
    STR_OBJREF = 39      // replacement text of an object's reference
};

// Where one attribute lies in a tag text (indexes into it).
struct TokenPos {
    int AttrStart;   // the attribute's name
    int AfterSep;    // just behind the separator
    int ValueStart;  // behind any opening quote and white space
    int FragStart;   // the first '#' of the value, else ValueEnd
    int ValueEnd;    // the closing quote or terminating character
    int AttrEnd;     // behind the closing quote or quotes
};

// Called right after a '<' was read from url's response: reads the rest of
// the tag, queues its references, writes the tag (rewritten) to file (none
// when nothing is stored). Returns the characters taken from the response;
// flag becomes 1 when the tag carried a reference (or was a comment, script
// or example block).
int ProcessToken(URL *url, FILE *file, int *flag);

// 1 when text is a tag named tag (any name when tag is empty) with attribute
// followed by separator, positions filled; with an empty attribute, 1 when
// the name matches. 0 otherwise.
int FindToken(const char *text, const char *tag, const char *attribute, const char *separator,
              TokenPos *pos);

// The attributes the tag rules look for that text has (as FindToken finds
// an attribute, whatever follows it): a search for one it lacks is spared.
enum {
    ATTR_ACTION = 1 << 0, ATTR_BACKGROUND = 1 << 1, ATTR_BGSOUND = 1 << 2, ATTR_LOWSRC = 1 << 3,
    ATTR_DYNSRC = 1 << 4, ATTR_HREF = 1 << 5, ATTR_SRC = 1 << 6, ATTR_SRCSET = 1 << 7, ATTR_POSTER = 1 << 8,
    ATTR_STYLE = 1 << 9, ATTR_XLINKHREF = 1 << 10
};
unsigned TagAttributes(const char *text);

// Replaces the reference at pos in the tag held by string key with the text
// AddURL gives for it.
void ProcessType(int kind, const TokenPos *pos, int key);
// Replaces the reference with its absolute URL; nothing is queued.
void ProcessByHost(const TokenPos *pos, int key);
// Completes and copies the comment whose start is in string key; returns the
// characters written.
int ProcessComment(URL *url, FILE *file, int key);
// Copies the tag in string key and everything up to and including the end
// tag without scanning; returns the characters written.
int IgnoreToken(URL *url, FILE *file, const char *endTag, int key);

// Rewrite object, applet and param tags into buffer.
void TagObject(const char *text, std::string &buffer, int kind);
void TagParam(const char *text, std::string &buffer);
void TagReplace(const TokenPos *pos, const std::string &base, std::string &buffer, int kind);

// The written form of a rewritten attribute value that keeps the tag well
// formed: in double quotes, in single quotes when it holds a double quote,
// bare when it holds both; bare is also allowed (an unquoted original) when
// nothing in the text needs quotes.
std::string QuoteValue(const std::string &text, bool bare);
// An attribute value as the page means it: character references decoded.
std::string DecodeReferences(const std::string &value);
// A URL as an attribute value writes it: '&' as "&amp;".
std::string AttributeText(const std::string &url);
// Appends a code point in UTF-8 (U+FFFD for one that is no character).
void AppendUtf8(std::string &out, unsigned long cp);
// Whether a reference AddURL did not follow (result) names a service of its
// own other than http, and so stays as the page wrote it.
bool KeptAsWritten(const std::string &ref, int result);
// Shows a reference of a kind on the screen as AddURL's result left it.
void ShowReference(int kind, int result, const std::string &text);

// Which body a look-ahead describes: one temporary file serves many
// responses, so a stream is known by more than its address.
struct BodyMark {
    const URL *Url = nullptr;
    const FILE *Stream = nullptr;
    unsigned long Count = 0;
    std::string Name;
    off_t Size = 0;
};
// Whether url's body in stream is the one mark names; the mark names it
// afterwards.
bool SameBody(BodyMark &mark, const URL *url, FILE *stream);
// Reads the rest of a tag (behind its '<') into text: up to and including
// the first '>' or '<' outside a quoted attribute value and a script entity,
// at most max characters. A quote that does not close within them quotes
// nothing. Returns the characters taken from the response.
int ReadTag(URL *url, std::string &text, size_t max);
