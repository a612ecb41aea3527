// Document reading with an incremental line count.
#include "tarnik/check/document.h"

#include <deque>
#include <utility>

FILE *DocFile = nullptr;
static long Pos = 0;
static long Lines = 0;

// Line watch: the furthest position read so far, the length of the line
// there, and the long lines not yet handed out.
static bool Watching = false;
static long WatchLimit = 0;
static long WatchHigh = 0;
static long WatchLength = 0;
static std::deque<std::pair<long, long>> LongLines;

static void WatchChar(int c)
{
    WatchHigh = Pos;
    if (c == '\n') {
        if (WatchLength > WatchLimit)
            LongLines.emplace_back(Lines + 1, WatchLength);
        WatchLength = 0;
    } else if (c != '\r' && (c & 0xC0) != 0x80) {  // characters, not UTF-8 bytes
        WatchLength++;
    }
}

void DocOpen(FILE *file)
{
    DocFile = file;
    Pos = 0;
    Lines = 0;
    Watching = false;
    LongLines.clear();
}

int DocGetc(FILE *file)
{
    int c = getc_unlocked(file);
    if (file == DocFile && c != EOF) {
        Pos++;
        if (Watching && Pos > WatchHigh)
            WatchChar(c);
        if (c == '\n')
            Lines++;
    }
    return c;
}

void DocUngetc(int c, FILE *file)
{
    if (c == EOF)
        return;
    ungetc(c, file);
    if (file == DocFile) {
        Pos--;
        if (c == '\n')
            Lines--;
    }
}

DocMark DocTell(FILE *file)
{
    if (file != DocFile)
        return DocMark{ftell(file), 0};
    return DocMark{Pos, Lines};
}

void DocSeek(FILE *file, DocMark mark)
{
    if (fseek(file, mark.pos, SEEK_SET) != 0)
        return;
    if (file == DocFile) {
        Pos = mark.pos;
        Lines = mark.lines;
    }
}

long DocLines(void)
{
    return Lines;
}

void DocWatchLines(long limit)
{
    Watching = true;
    WatchLimit = limit;
    WatchHigh = Pos;
    WatchLength = 0;
    LongLines.clear();
}

void DocWatchEnd(void)
{
    if (Watching && WatchLength > WatchLimit)
        LongLines.emplace_back(Lines + 1, WatchLength);
    WatchLength = 0;
}

bool DocLongLine(long *line, long *length)
{
    if (LongLines.empty())
        return false;
    *line = LongLines.front().first;
    *length = LongLines.front().second;
    LongLines.pop_front();
    return true;
}
