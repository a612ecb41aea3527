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
// Where the document stands and the newlines before it; whether line
// lengths are watched, and how far the watch has read (document.cpp).
extern long DocPos;
extern long DocLineCount;
extern bool DocWatching;
extern long DocWatchHigh;
void DocWatchChar(int c);

void DocOpen(FILE *file);

// Inline: the scan reads every byte through it.
inline int DocGetc(FILE *file)
{
    int c = getc_unlocked(file);
    if (file == DocFile && c != EOF) {
        DocPos++;
        if (DocWatching && DocPos > DocWatchHigh)
            DocWatchChar(c);
        if (c == '\n')
            DocLineCount++;
    }
    return c;
}

void DocUngetc(int c, FILE *file);
DocMark DocTell(FILE *file);
void DocSeek(FILE *file, DocMark mark);
// Newlines between the start of the document and the current position.
long DocLines(void);

// Watching line lengths (line_length rules): from the current position on,
// every line longer than limit characters is noted once, when the document
// is first read past its end; DocWatchEnd notes the last line at the end of
// the file. DocLongLine hands the noted lines out in order: the number of
// the line (counting every line of the file from 1) and its length.
void DocWatchLines(long limit);
void DocWatchEnd(void);
bool DocLongLine(long *line, long *length);
