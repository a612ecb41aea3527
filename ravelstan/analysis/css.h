// Stylesheets: the references in CSS text (@import and url()), found and
// rewritten to local names, in .css files, <style> blocks and style
// attributes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct URL;

// One reference in CSS text.
struct CssRef {
    size_t Start;     // the reference as written: inside its quotes, or the
    size_t End;       // bare text of an unquoted url()
    std::string Url;  // what it means, escapes decoded
    char Quote;       // '"' or '\'' when quoted, else 0
    bool Import;      // the stylesheet of an @import
};

// Every @import and url() reference of text, in order; comments and other
// strings are skipped.
std::vector<CssRef> CssReferences(const std::string &text);

// text with each reference handed to the crawl (imports as stylesheets,
// the rest as files a page needs) and replaced by what AddURL gives for it,
// written in the reference's own form. Fragments stay; data: and other
// services stay as written. count, when given, gets the references seen.
std::string CssRewrite(const std::string &text, int *count = nullptr);

// Longest stylesheet text rewritten; a longer one is stored unchanged.
constexpr size_t CSS_MAX = 16u << 20;

// A stylesheet retrieved as the hypertext head, with offline mirroring on:
// its body is rewritten into file (none when nothing is stored). 0 when it
// is not one, with nothing read.
int ProcessStylesheet(URL *url, FILE *file);
// The body of a <style> block, after its tag was written to file: read up to
// its end tag (left unread), rewritten and written. Returns the characters
// taken from the response.
int StyleBlock(URL *url, FILE *file);
