// Message templates: expansion, printing, HTML escaping and line numbers.
#pragma once

#include <cstdio>

struct TagEntry;

#define TARNIK_BANNER "Tarnik, version 2.30"

// Set whenever an expansion yields a non-empty text.
extern int MadeOutput;
// Document lines before the HTML data (URL line and HTTP header).
extern long DataStartLine;

// Expands into numbered string 1 and returns its buffer.
char *ExpandMessage(const char *tmpl, TagEntry *rule, FILE *file, int escapes);
void ExpandMessage1(const char *tmpl, int escapes, TagEntry *rule, FILE *file, int depth);
void PrintMessage(FILE *stream, TagEntry *rule, FILE *file);
void PrintTagError(const char *kind, FILE *file);
const char *ToHTML(const char *text);
long LineNumber(FILE *file);
