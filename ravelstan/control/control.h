// Run control: run state, version, signal hooks, abort and the keep-going test.
#pragma once

// Run state: 0 keep going, 1 the user asked to quit, 2 the user interrupted
// the current document (reset to 0 by the IsRunning call that sees it).
extern int Running;

inline constexpr char VERSION[] = "Ravelstan/3.500";
extern const char *Platform;

// Installs handler for SIGINT and SIGTERM; a null handler restores the
// default disposition. Returns 0.
int Signals(void (*handler)(int));

// Ends the program: logs get "<br><b>Aborting.</b>" and the summary, the
// network layer and the screen are closed. A negative status exits with 255.
[[noreturn]] void Abort(int status);

// Signal handler installed by main: only records the signal. The run then
// ends through Abort(signal) at the next safe point (CheckSignals).
void SignalCatch(int sig);
// Safe point: Abort(signal) when SIGINT or SIGTERM has been caught. Signals
// interrupt blocking calls (no SA_RESTART): a wait that ends with EINTR should
// call this (or IsRunning) before it waits again.
void CheckSignals(void);
// The signal caught and not yet acted on, or 0.
int SignalPending(void);

// 0: this platform never pauses.
int IsPaused(void);
// 1 while retrieval may go on, 0 when the current work is to stop.
int IsRunning(void);
// The times IsRunning said 0: a document that saw it change while it was
// fetched or saved was stopped, even by an interrupt that is now spent.
extern unsigned long RunStops;

void PlatformOpen(void);
void PlatformClose(void);
