// Log files: the two HTML logs, the three side files and standard output,
// all written through Log().
#pragma once

#include <string>

#include <cstdio>
#include <ctime>

struct URL;

// Log kinds, the index into LOGNAMES and LOGFILES.
enum {
    LOG_LOCAL = 0,   // local log (HTML), written when a local directory is set
    LOG_REMOTE = 1,  // remote log (HTML), written when RemoteMapping is on
    LOG_BOTH = 2,    // no file: writes to LOG_LOCAL and LOG_REMOTE
    LOG_SERVER = 3,  // server file, appended to
    LOG_MAILTO = 4,  // mailto file, appended to
    LOG_UPDATE = 5,  // update file (a configuration file repeating the run)
    LOG_STDOUT = 6,  // standard output
    LOG_KINDS = 7
};

// A name holds at most LOG_NAME_MAX characters; an empty name means no file.
constexpr int LOG_NAME_MAX = 254;

extern char LOGNAMES[LOG_KINDS][LOG_NAME_MAX + 1];
extern FILE *LOGFILES[LOG_KINDS];
// The start of the run, shown in the log headers (set by LogsOpen).
extern time_t StartTime;

// Writes one printf-style entry to the kind's file; LOG_BOTH writes it to both
// HTML logs. Returns 0, or -1 when the kind's file is not open (LOG_BOTH: 0
// when either log took it). Text from documents or servers must go through
// "%s", never as the format.
int Log(int kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
// One log's entry put together by the caller, written as it is (a single
// kind, not LOG_BOTH); returns as Log does.
int LogText(int kind, const std::string &text);
// Text from the network (URLs, locations, patterns) as it may stand in the
// HTML logs, inside an attribute or between tags: quotes and angle brackets
// as character references, so a page cannot add markup to the logs.
// Control characters are written percent-encoded.
std::string HtmlText(const char *text);
// Network text for the plain side files: control characters written
// percent-encoded, so that no line breaks apart and no terminal escape
// reaches whoever reads the file.
std::string PlainText(const char *text);
// 1 when HtmlText would give the text back unchanged.
int HtmlPlain(const char *text);
// A URL from the network as the logs show it: a link ("<a href=...>...</a>")
// when it leads to a document or an address (http, https, ftp, gopher,
// mailto, news, or relative), plain text for any other scheme
// ("javascript:", "data:" ...), so the logs hold nothing to run.
std::string HtmlLink(const char *url);

// Closes the kind's file and sets its name; "none" (any case) clears it.
// A name longer than LOG_NAME_MAX is refused with a message on standard
// error and the kind is left without a file; returns 0, or -1 when refused.
int LogSetName(int kind, const char *name);
const char *LogGetName(int kind);
// Closes the kind's file, creates the directories the path needs, opens path
// with mode. Returns 1 when the file is open, 0 otherwise.
int LogOpen(int kind, const char *path, const char *mode);
void LogClose(int kind);

// Opens every log of the run and writes the HTML headers.
void LogsOpen(void);
// Writes the footers and the execution summary, closes kinds 0 to 5.
void LogsClose(void);

// Appends "update <depth> <html|image|map> <url>" to the update file;
// type 2 is an image, 3 an image map, anything else HTML.
void LogUpdate(URL *url, int type);
// The text of that line.
std::string UpdateLine(URL *url, int type);

// Counts the crawl queues and shows them with Gui_DisplayQueue.
void DisplayQueue(void);
