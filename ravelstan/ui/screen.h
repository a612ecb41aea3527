// Screen and status display: terminal modes through curses, text through
// stdio on standard output, every line ended by "\n\r".
#pragma once

// Brings the terminal under curses when standard input and output are a
// terminal curses knows; otherwise the program runs in plain-line mode.
void Gui_InitScreen(void);
void Gui_EndScreen(void);
void Gui_ClearScreen(void);

// 1 while curses manages the terminal, 0 in plain-line mode (no tty, unknown
// terminal type, or before Gui_InitScreen / after Gui_EndScreen).
int Gui_HasTerminal(void);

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
void Gui_DisplayPercent(double percent);
void Gui_DisplayLink(int kind, const char *text);
void Gui_DisplayQueue(long depth, long links, long html, long images, long maps);

// Boxed message, level 0 information, 1 warning, 2 error. Returns the key that
// closed the box; without a terminal or in a non-interactive run it does not
// wait and returns '\n'.
int Gui_Message(const char *text, int level);
