// The document scan, the per-tag checks and the end-of-document checks.
#pragma once

#include <cstdio>

struct TagEntry;

// Numbered strings of the current tag.
enum {
    TAG_TEXT_KEY = 2,   // name and remaining text
    TAG_NAME_KEY = 5,   // name as written, "/" included
    TAG_REST_KEY = 6,   // remaining text up to its end text, blanks for whitespace
    URL_KEY = 7,        // the document's URL
    HTTP_KEY = 8,       // status-line fields
    FIELD_KEY = 9       // remaining text with quoted parts blanked
};

// The pseudo tag whose rules apply to text between tags.
#define TEXT_TAG ".text"

// Tags longer than this are not matched against patterns.
enum { MAX_PATTERN_TEXT = 4096 };

// 1 while the current tag is a closing tag.
extern int Offset;
// Patterns see the tag text in lower case (process CASELESS).
extern bool Caseless;

// The whole run: arguments, rules, document, report; returns the exit status.
// With TarnikKeepTables set, the rule tables and strings are left to the end
// of the process instead of being freed.
int TarnikRun(int argc, char **argv);
extern bool TarnikKeepTables;

void ProcessHTML(FILE *file, int kind);
void ProcessTag(FILE *file);
int FileTypeText(FILE *file);
void ProcessPrint(int table, FILE *stream);

// Each returns whether the tag is to be checked further where that applies.
int CheckSurroundTag(FILE *file);
int CheckIgnoreTag(FILE *file);
int CheckTagType(int table, FILE *file, int skip);
void CheckBefore(FILE *file);
void CheckWithin(FILE *file);
void CheckInside(FILE *file);
void CheckMisnested(FILE *file, TagEntry *rec);
void CheckText(FILE *file);
void CheckField(FILE *file);
void CheckDoubleAttribute(FILE *file);
void CheckERE(FILE *file);
void CheckIgnoreWithin(FILE *file);
void CheckMust(void);
void CheckMatch(void);

// URL line and HTTP header in front of the document.
int ProcessURL(FILE *file);
int ProcessHTTP(FILE *file);
void ProcessHTTP1(FILE *file);

// Forgets what earlier scans learnt about the document (a new run).
void ScanReset(void);
void CheckReset(void);
