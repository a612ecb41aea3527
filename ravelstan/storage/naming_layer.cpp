// TEMPORARY stand-in for local file naming until the real module lands:
// names pass through unchanged. Delete each function as it is replaced.
#include "ravelstan/storage/naming.h"

#include <cstring>

#include "core/dstr.h"

char INDEX_MAPPED[80] = "index.html";

void MapPath(int source, int result) { Dstrcpy(result, Dstrval(source)); }

int MapName(int, const char *name, int key, int)
{
    Dstrcpy(key, name);
    return 1;
}

int IsLongFS(const char *) { return 1; }

FILE *Fopen(const char *path, const char *mode) { return fopen(path, mode); }
