// Run preparation: turns the loaded configuration into the run's final
// state, opens the logs and queues the insert list.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// Returns 0; ends the program through Abort(-1) when the user address is
// unusable.
int PostArgs(int interactive);

// The pieces of PostArgs, in the order it runs them.

// Numbered string 2: backslashes to '/', trailing '/' removed (a lone "/"
// stays), "." and ".." segments resolved, "/" becomes "/.".
void PrepareLocalPath(void);

// 1 when numbered string 4 is a usable user address (non-empty, with '@');
// otherwise writes the error lines to standard error and returns 0.
int CheckUserAddress(void);

// The absolute stop time for a run starting at now: stoptime is minutes after
// midnight (1..1440, 1440 = midnight), duration minutes of run; the earlier
// of the two when both are set; 0 for none.
time_t ComputeStopTime(time_t now, int stoptime, int duration);

// "true" as update-file name becomes <local path>/update.cfg (or update.cfg).
void PrepareUpdateName(void);

// Takes every record out of the insert list, deepest first, shows it and
// queues it with AddURL.
void QueueInsertList(void);

// Keeps the reason why a starting URL was not queued (AddURL's result).
void NoteStartResult(const char *url, int result);
// "URL: reason" for each starting URL that was not queued, in order.
const std::vector<std::string> &StartRefusals(void);
