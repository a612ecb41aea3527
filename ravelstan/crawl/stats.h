// Run statistics: process-wide counters and the execution summary.
#pragma once

// Counter indexes of Values.
enum {
    STAT_SERVERS = 0,     // servers encountered
    STAT_BADSERVERS = 1,  // invalid servers
    STAT_BYTES = 2,       // bytes retrieved
    STAT_FILES = 3,       // files retrieved
    STAT_UNCHANGED = 4,   // files unchanged (304)
    STAT_FILEERRORS = 5,  // local files that could not be written
    STAT_FOUND = 6,       // URLs found
    STAT_FAILED = 7,      // URLs failed
    STAT_START = 8,       // start time, seconds since the epoch
    STAT_END = 9,         // end time
    STAT_VALUES = 10
};

extern double Values[STAT_VALUES];

// -1: every value 0 and the start time now; 8: the start time now; any other
// index: that counter 0.
void Gstats_init(int which);
void Gstats(int which, long amount);
// Sets the end time and writes the summary to the screen and both HTML logs.
void Gstats_close(void);
// Writes the summary of the values as they are (Gstats_close without
// setting the end time).
void Gstats_summary(void);

// A document that could not be retrieved or stored: counted once as a URL
// failed, with the reason shown at the end of the summary and listed near
// the top of the local log, linked to the entry named anchor (none: empty).
void Gstats_fail(const char *url, const char *anchor, const char *reason);
// The reason the URL failed in this run, or null when it has not.
const char *Gstats_failure(const char *url);
