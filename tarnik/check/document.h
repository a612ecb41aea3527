// Reading the document with its position and line count kept up to date, so
// that a line number costs nothing wherever the scan stands.
#pragma once

#include <cstdio>

// A place in the document: byte offset and newlines before it.
struct DocMark {
    long pos;
    long lines;
};

extern FILE *DocFile;

void DocOpen(FILE *file);
int DocGetc(FILE *file);
void DocUngetc(int c, FILE *file);
DocMark DocTell(FILE *file);
void DocSeek(FILE *file, DocMark mark);
// Newlines between the start of the document and the current position.
long DocLines(void);
