// TEMPORARY stand-in for local file naming until the real module lands:
// components pass through unchanged, nothing is found on disk. Delete each
// function as it is replaced.
#include "ravelstan/storage/naming.h"

#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/url.h"

// Starts as "index.html"; AddIndexFile appends whatever text it holds when this call is made.
char INDEX_MAPPED[80] = "index.html";

// The source text is copied whole into result, so every path maps to itself.
void MapPath(int source, int result) { Dstrcpy(result, Dstrval(source)); }

// Each component keeps its own name; table and counter are not read.
int MapName(int, const char *name, int key, int)
{
    Dstrcpy(key, name);
    return 1;
}

static const char *const ExtentionList[] = {
    "html|htm|shtml|stm|sml|phtml|asp", "|text|txt|asc|plain", "|css", "gif", "jpg|jpeg|jpe",
    "pcx", "tif|tiff|x-tiff", "bmp|xbm|x-xbm", "rgb|x-rgb", "pict|x-pict",
    "|pbm|pnm|pgm|ppm|xb,|xpm|xwd", "wav|wave", "mod", "au", "snd", "mid|midi",
    "|aif|aiff|aifc", "avi", "fli", "mpeg|mpg|mpe|mpga|mp2", "mov|movie|qt|quicktime",
    "|ram|rpm|ra", "ps|eps|ai|postscript", "tex|latex", "dvi", "pdf", "ppt", "wpd", "doc",
    "rtf", "zip", "arc", "zoo", "tar", "z", "|gz|tgz", "|lzh|lha",
    "|pl|py|h|c|cpp|cxx|asm|inc", "|exe|com", "|hqx|bin|cpt"};

// Returns the position in ExtentionList of the group whose "|"-separated alternative equals the
// text after the last "." or "/", ignoring case, else -1; "a/b.JPG" gives "JPG", which matches
// "jpg" in group 4.
int CheckExt(const char *text)
{
    if (!text)
        return -1;
    const char *p = text + strlen(text);
    while (p > text && p[-1] != '.' && p[-1] != '/')
        p--;
    // Text holding neither "." nor "/" has no extension to check.
    if (p == text)
        return -1;
    size_t n = strlen(p);
    for (size_t g = 0; g < sizeof ExtentionList / sizeof *ExtentionList; g++) {
        const char *alt = ExtentionList[g];
        while (*alt) {
            const char *bar = strchr(alt, '|');
            size_t len = bar ? (size_t)(bar - alt) : strlen(alt);
            // The len > 0 test skips the empty alternatives left by a leading "|".
            if (len > 0 && len == n && strncasecmp(alt, p, n) == 0)
                return (int)g;
            alt += len + (bar ? 1 : 0);
        }
    }
    return -1;
}

// The buffers carry 81 spare characters for this.
static void AppendIndex(char *path, const char *index)
{
    if (!path)
        return;
    const char *slash = strrchr(path, '/');
    // With no "/" the path is left as it is; a last component already equal to index is also left,
    // so repeated calls append once.
    if (!slash || strcasecmp(slash + 1, index) == 0)
        return;
    // Here the path holds a "/", so it is not empty; "a/b" becomes "a/b/index.html" and "a/"
    // becomes "a/index.html".
    if (path[strlen(path) - 1] != '/')
        strcat(path, "/");
    strcat(path, index);
}

void AddIndex(URL *url)
{
    AppendIndex(url->LocalName, INDEX);
    AppendIndex(url->RemoteName, INDEX);
}

void AddIndexFile(URL *url)
{
    AppendIndex(url->LocalName, INDEX_MAPPED);
    AppendIndex(url->RemoteName, INDEX_MAPPED);
}

// Returns 0, keeping the file, only when overwriting is off and stat finds LocalName; otherwise
// LocalTime is cleared and -1 returned.
int Access(URL *url)
{
    struct stat st;
    bool exists = url->LocalName && stat(url->LocalName, &st) == 0;
    if (Settings.FileOverwrite == 0 && exists)
        return 0;
    url->LocalTime = 0;
    return -1;
}

int FileExtention(URL *) { return 0; }

// 1 when the response names no content type or an empty one.
int AddMetaExt(URL *url) { return !url->ContentType || !*url->ContentType; }

int IsLongFS(const char *) { return 1; }

FILE *Fopen(const char *path, const char *mode) { return fopen(path, mode); }
