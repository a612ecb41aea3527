// Message templates: expansion, printing, HTML escaping and line numbers.
#pragma once

#include <cstdio>

struct TagEntry;

#define TARNIK_BANNER "Tarnik, version 2.30"

// Set whenever an expansion yields a non-empty text.
extern int MadeOutput;
// Document lines before the HTML data (URL line and HTTP header).
extern long DataStartLine;

// What the placeholders of lines and open elements insert: the line where
// the current tag starts ($s), the line where its element was opened ($o),
// and the other open element a check names ($N, $O); 0 or none when there
// is nothing to say. LineOverride, when not 0, stands in for the current
// line ($l and $s) of a message about one document line.
extern long TagStartLine;
extern long OwnOpenLine;
extern TagEntry *OtherOpen;
extern long OtherOpenLine;
extern long LineOverride;

// Expands into numbered string 1 and returns its buffer.
char *ExpandMessage(const char *tmpl, TagEntry *rule, FILE *file, int escapes);
void ExpandMessage1(const char *tmpl, int escapes, TagEntry *rule, FILE *file, int depth);
void PrintMessage(FILE *stream, TagEntry *rule, FILE *file);
void PrintTagError(const char *kind, FILE *file);
const char *ToHTML(const char *text);
long LineNumber(FILE *file);
