// Screen and status display: terminal modes through curses, text through
// stdio on standard output, every line ended by "\n\r".
#pragma once

#include <string>

// Brings the terminal under curses when standard input and output are a
// terminal curses knows; otherwise the program runs in plain-line mode.
void Gui_InitScreen(void);
void Gui_EndScreen(void);
void Gui_ClearScreen(void);

// 1 while curses manages the terminal, 0 in plain-line mode (no tty, unknown
// terminal type, or before Gui_InitScreen / after Gui_EndScreen).
int Gui_HasTerminal(void);

// 1 for the full status display: a terminal, and not quiet. Otherwise the
// output is plain lines: one per document (Gui_DisplayDocument), messages,
// and the summary.
int Gui_HasScreen(void);
// Tests: lines as the full screen writes them, without a terminal.
void Gui_PretendScreen(int on);
// -q: only the documents that failed, and the summary.
void Gui_SetQuiet(int quiet);
int Gui_IsQuiet(void);
// "\n\r" while curses manages the terminal, "\n" otherwise.
const char *Gui_LineEnd(void);
// The text with control bytes (and bytes that are not UTF-8 text) written
// as \xHH, for everything that came from the network or a file.
std::string Gui_Printable(const char *text);

// Terminal mode switches used around prompts; no-ops in plain-line mode.
void Gui_Cbreak(int on);
void Gui_Echo(int on);
void Gui_Nl(int on);

void Refresh(void);
void Flush(void);
// Without a terminal the plain lines are written in blocks; this writes out
// what is waiting, for the places where the run may stand still (waits for
// a server, for input, the end).
void Gui_FlushOutput(void);

// Next typed character without waiting, or -1 (always -1 without a terminal).
int PlatformGetKey(void);
// Waits for a character; returns -1 at end of input or without a terminal.
int WaitKey(void);
// Pause point for long listings: a key pauses, the next key resumes.
int AnyKey(void);

void Print_Short_FileNames(const char *label, const char *name);
void Gui_DisplayCurrent(const char *url, const char *localname);
void Gui_DisplaySize(int phase, long bytes);
// The transfer line: phase 0 while reading (bytes so far, of length when it
// is known, and the rate after a second), 1 at the end.
void Gui_DisplayProgress(int phase, long bytes, long length, double seconds);
void Gui_DisplayPercent(double percent);
void Gui_DisplayLink(int kind, const char *text);
void Gui_DisplayQueue(long depth, long links, long html, long images, long maps);
// Plain lines: the document's line, "STATUS SIZE URL -> LOCAL: NOTE"
// (status "---" and size "-" when no response came; a failed document
// without a note takes the last failure said meanwhile as its reason).
// Quiet runs show only documents that failed. Nothing on the full screen.
void Gui_DisplayDocument(int status, long size, const char *url, const char *localname, const char *note,
                         int failed);
// The run is over: the summary and whatever follows go out in every mode.
void Gui_EndRun(void);
// The last failure ("  *** ..." line) said since the current document was
// shown, without its marker; empty when none (in every mode).
const char *Gui_LastFailure(void);

// Boxed message, level 0 information, 1 warning, 2 error. Returns the key that
// closed the box; without a terminal or in a non-interactive run it does not
// wait and returns '\n'.
int Gui_Message(const char *text, int level);
// The same box; waits only when wait is set and someone can answer (a
// terminal whose input has not ended).
int Gui_Box(const char *text, int level, int wait);
// Lines of the terminal (24 without one).
int Gui_Rows(void);
// 1 when a key can be waited for: a terminal whose input has not ended.
int Gui_CanWait(void);
