// Local file naming: URL paths to local file names, the retrieval decision,
// extension classes, and the one place files are opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

struct URL;

// INDEX after mapping through MAP_FILE, set once by InitName.
extern char INDEX_MAPPED[80];

// Maps the path in the source string component by component into result.
void MapPath(int source, int result);
// A number the link repair keeps with the path MapPath mapped last, found
// without a lookup of its own: 0 until set. Null unless that path mapped to
// the text given; valid until the next MapPath.
uint32_t *LastMappedNote(std::string_view mapped);
// The local name of one path component, into numbered string key. Returns 1.
int MapName(int table, const char *name, int key, int counter);
void MapChangeInvalid(char *text);
// 1 when path lies below the local directory (string 2): it starts with it
// and no step after it is "." or "..". Always 1 without a local directory.
int IsInsideLocalPath(const char *path);
// The URL as handled documents are recorded in MAP_RETRIEVED, into string
// key: expanded, with a trailing "/" INDEX cut back to the "/".
void RetrievedForm(URL *url, int key);
int CheckExt(const char *text);
// In place: the names need room for "/" and INDEX (work strings only; a
// record's names are exact, AddIndexFile grows them).
void AddIndex(URL *url);
void AddIndexFile(URL *url);
int Access(URL *url);
int FileExtention(URL *url);
int AddMetaExt(URL *url);
time_t FileGetTime(const char *path);
int IsLongFS(const char *path);
FILE *Fopen(const char *path, const char *mode);
// What Access knows of local files is kept for the run; these say that a
// file (and the directories above it) or anything at all may have changed.
void ForgetLocalFile(const char *path);
void ForgetLocalFiles(void);
