// Restriction predicates: 0 not restricted, non-zero restricted unless noted.
#pragma once

#include <string>

struct URL;

int IsRestrictedTime(void);
int IsRestrictedHost(URL *url);
int IsRestrictedPath(const char *path);
int IsRestrictedDepth(long depth);
int IsRestrictedService(URL *url);
int IsRestrictedLocalFile(URL *url);
// 1 denied, 0 allowed, -1 no pattern matches.
int IsRestrictedURL(URL *url);
int IsRestricted(URL *url);
// Prepares numbered strings 6, 7, 8 and 9 for the run.
void InitRestrictions(void);
// The host restriction in words: "none (every host)", "host:port",
// ".domain", or before the run the configured answer.
std::string HostRestrictionText(void);

// Makes numbered string 6, the name robots records are matched against, from
// the client name (numbered string 5): empty unless the client is spoofed.
// The first server is met before InitRestrictions runs, so the robots reader
// makes it on its first use; the spoofing line goes to the logs once.
void InitRestrictionName(void);
// 1 once numbered string 6 has been made for this run.
extern int RestrictionNameReady;
