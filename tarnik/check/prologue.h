// What comes before the first element of a document: an XML declaration,
// comments and the DOCTYPE declaration, which say which HTML the page is.
#pragma once

#include <cstdio>
#include <string>

struct Prologue {
    // The DOCTYPE declaration as a pattern sees a tag ("!doctype html>"), in
    // lower case with blanks for white space; empty when there is none
    // before the first element or text.
    std::string doctype;
    bool xml = false;  // an <?xml ...?> declaration
    // Line of the DOCTYPE declaration, or of what came first instead.
    long line = 1;
};

// The document file as named on the command line.
extern const char *DocumentName;
// The document is XHTML: its DOCTYPE says so, or it starts with <?xml.
extern int DocXHTML;

// Reads the prologue from the file's current position, line 1 there; the
// caller puts the position back.
void ReadPrologue(FILE *file, Prologue &p);
// Sets DocXHTML from the prologue of the document, which stands where its
// HTML data begins; the position is kept.
void DocumentIsXHTML(FILE *doc);
// from_doctype: defines variable with the line of the document's DOCTYPE
// (or of what stands first instead) when the DOCTYPE text matches pattern.
void FromDoctype(const char *pattern, const char *variable);
// Forgets the prologue read for from_doctype (a new run, a new document).
void FromDoctypeReset(void);
