// Restriction predicates: 0 not restricted, non-zero restricted unless noted.
#pragma once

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
