// Document reading with an incremental line count.
#include "tarnik/check/document.h"

FILE *DocFile = nullptr;
static long Pos = 0;
static long Lines = 0;

void DocOpen(FILE *file)
{
    DocFile = file;
    Pos = 0;
    Lines = 0;
}

int DocGetc(FILE *file)
{
    int c = getc_unlocked(file);
    if (file == DocFile && c != EOF) {
        Pos++;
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
