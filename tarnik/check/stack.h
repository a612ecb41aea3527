// The elements still open, in the order they were opened, each with the
// line of its start tag. An end tag closes the most recent open element of
// its name, whatever was opened after it; the counts of table 1 stay the
// judges of how many are open, and this order only adds where and in what
// order they were opened.
#pragma once

struct TagEntry;

void OpenReset(void);
// A new open element of the record's name, its start tag at line.
void OpenPush(TagEntry *rec, long line);
// Keeps as many open elements of the record's name as its Stack says:
// an opening tag drops the oldest ones (an earlier element counts as
// closed), an end tag the most recent ones.
void OpenSync(TagEntry *rec, bool opening);
// Lines of the record's most recent, second most recent and oldest open
// element; 0 when there is none.
long OpenNewestLine(TagEntry *rec);
long OpenPreviousLine(TagEntry *rec);
long OpenOldestLine(TagEntry *rec);
// Whether elements opened after the record's most recent open element are
// still open, and the most recent of them has not been named in a message
// yet; if so, that one: its record and line. It counts as named from now on.
bool OpenAbove(TagEntry *rec, TagEntry **above, long *line);
// The most recently opened of the open elements named in names (separated
// by "|"), unless it has been named in a message: its record and line;
// false when none of them is open. It counts as named from now on, so that
// an element left open is not named again at every later tag.
bool OpenInnermost(const char *names, TagEntry **found, long *line);
