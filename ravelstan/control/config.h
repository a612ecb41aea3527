// Configuration: the settings record, the reserved numbered strings, the
// environment files and their keywords, and the insert list of URLs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "core/adt.h"

struct SettingsRecord {
    int32_t Sleep = 5;            // seconds between requests
    int32_t Interactive = 1;      // ask for the start values on the screen
    int32_t DNSLookup = 1;
    int32_t MapType = 1;          // 1 NCSA, 2 CERN
    int32_t RemoteMapping = 1;    // write the remote log too
    int32_t TimeZone = 0;         // seconds; computed by ArgsDefault
    int32_t FileOverwrite = 1;    // 0 never, 1 when modified, 2 always
    int32_t FatFormat = 0;        // 0 long names, 3 8.3 names
    int32_t FileCaseFormat = 0;   // 0 keep, 1 lower, 2 upper
    uint8_t RestrictImages = 0;
    int32_t RestrictPort = 0;
    uint8_t Exclusion = 1;        // honour the robots.txt record for "*"
    uint8_t RemoveRestricted = 0;
    int32_t RestrictDepth = 1;    // 0 unlimited
    time_t StopTime = 0;          // absolute; 0 none
    uint8_t LinkChecking = 0;
    char CommentTag = 'M';        // 'M' or 'S' (strict)
    uint8_t XObject = 1;
    uint8_t XHeaders = 0;
    uint8_t Offline = 0;          // fetch and rewrite what pages need to display
};

extern SettingsRecord Settings;

// Reserved numbered strings.
enum {
    STR_URL = 1,            // expanded URL of the document being processed
    STR_LOCALPATH = 2,      // local directory; empty = logs only
    STR_ISMAP = 3,          // image-map program path
    STR_USER = 4,           // user's mail address (From)
    STR_AGENT = 5,          // User-Agent
    STR_ROBOTSNAME = 6,     // robots.txt name derived from STR_AGENT
    STR_RESTRICTHOST = 7,   // host restriction as configured
    STR_HOSTINEFFECT = 8,   // host restriction in effect
    STR_RESTRICTPATH = 9,   // path restriction
    STR_BASE = 10,          // base URL of the current document
    STR_START = 11,         // starting URL typed at the prompt
    STR_PATTERN = 12,       // pattern typed at the L prompt
    STR_LINE = 17,          // general line buffer
    STR_MAPWORD1 = 34,      // the two words of a mapfile line
    STR_MAPWORD2 = 35,
    STR_SCRATCH = 41,       // general scratch string
    STR_STARTRESULT = 42    // text result of queuing the starting URL
};

// Default document name, at most INDEX_MAX characters.
constexpr int INDEX_MAX = 79;
extern char INDEX[INDEX_MAX + 1];
extern int RestStopTime;   // stop time of day, minutes after midnight; 0 none
extern int RestDuration;   // maximum run length in minutes; 0 none

// Longest keyword looked at; a longer first word is cut and matches nothing.
constexpr int KEYWORD_MAX = 40;

// Insert list: URLs of the "add" and "update" lines, ordered by CompDepth
// (deepest first, then URL text ignoring case).
struct InsertRecord {
    char *url;     // owned, slashes flipped to '/'
    int kind;      // 1 add; 7 html, 8 image, 9 map for update
    long depth;    // at least 1
};

extern ADT InsertADT;     // tree container
extern void *InsertRoot;

int CompDepth(const void *a, const void *b);
void AddToInsertList(const char *url, int kind, long depth);
void AddUpdateToInsertList(const char *text);
// Takes the first record out of the insert list (caller frees it with
// FreeInsertRecord), or null when the list is empty.
InsertRecord *PopInsertList(void);
void FreeInsertRecord(InsertRecord *record);
int InsertListCount(void);

// Reads every environment file and every argument file; returns the
// interactive flag. Arguments beginning with '-' are options and skipped;
// URL arguments are queued like "add" lines.
int ArgsInit(int argc, char **argv);
// 1 when a command-line argument is a URL: a scheme followed by "//".
int IsURLArgument(const char *text);
// URL arguments found by ArgsInit.
extern int ArgumentURLs;
// 1 once a "localpath" line has been read (0 again after "reset").
extern int LocalPathSet;
// Values that did not parse; the run does not start when there are any.
extern int ConfigErrors;
// The keywords of environment files, by index; null past the last one.
const char *KeywordName(int index);
void ArgsClose(void);
void ArgsDefault(void);
// Loads directory/name when it exists: 1 loaded, 0 not there.
int ArgsLoad(const char *directory, const char *name, int *flag);
// Reads one environment file; returns the new interactive flag, -1 when the
// file cannot be opened.
int ProcessArgs(const char *path, int flag);
// Applies one configuration line; returns the new interactive flag.
int ProcessLine(const char *line, int flag);
int ReadLine(FILE *stream, int key);
int ConvertTime(const char *text);
