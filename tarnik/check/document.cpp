// Document reading with an incremental line count.
#include "tarnik/check/document.h"

#include <deque>
#include <utility>

FILE *DocFile = nullptr;
long DocPos = 0;
long DocLineCount = 0;

// Line watch: the furthest position read so far, the length of the line
// there, and the long lines not yet handed out.
bool DocWatching = false;
long DocWatchHigh = 0;
static long WatchLimit = 0;
static long WatchLength = 0;
static std::deque<std::pair<long, long>> LongLines;

// DocGetc calls this only for bytes past DocWatchHigh, so a byte read again after DocSeek or
// DocUngetc is never counted twice. Carriage returns and UTF-8 continuation bytes (10xxxxxx) are
// skipped, so "é\r\n" gives length 1. The line number is DocLineCount + 1 because DocGetc counts
// the newline only after this call.
void DocWatchChar(int c)
{
    DocWatchHigh = DocPos;
    if (c == '\n') {
        if (WatchLength > WatchLimit)
            LongLines.emplace_back(DocLineCount + 1, WatchLength);
        WatchLength = 0;
    } else if (c != '\r' && (c & 0xC0) != 0x80) {  // characters, not UTF-8 bytes
        WatchLength++;
    }
}

void DocOpen(FILE *file)
{
    DocFile = file;
    DocPos = 0;
    DocLineCount = 0;
    DocWatching = false;
    LongLines.clear();
}

void DocUngetc(int c, FILE *file)
{
    if (c == EOF)
        return;
    ungetc(c, file);
    if (file == DocFile) {
        // DocWatchHigh is not lowered here, which keeps the byte from being watched again when it
        // is reread.
        DocPos--;
        if (c == '\n')
            DocLineCount--;
    }
}

DocMark DocTell(FILE *file)
{
    // A file other than the document has no tracked count, so its mark holds 0 lines.
    if (file != DocFile)
        return DocMark{ftell(file), 0};
    return DocMark{DocPos, DocLineCount};
}

void DocSeek(FILE *file, DocMark mark)
{
    // When the seek fails, the position and line count stay as they were.
    if (fseek(file, mark.pos, SEEK_SET) != 0)
        return;
    if (file == DocFile) {
        DocPos = mark.pos;
        DocLineCount = mark.lines;
    }
}

long DocLines(void)
{
    return DocLineCount;
}

void DocWatchLines(long limit)
{
    DocWatching = true;
    WatchLimit = limit;
    DocWatchHigh = DocPos;
    WatchLength = 0;
    LongLines.clear();
}

void DocWatchEnd(void)
{
    // The last line has no newline to report it, so its length is checked here once reading has
    // reached the end.
    if (DocWatching && WatchLength > WatchLimit)
        LongLines.emplace_back(DocLineCount + 1, WatchLength);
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
