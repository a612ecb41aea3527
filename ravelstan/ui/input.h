// Interactive input: line editor, start-up dialogue, credentials prompt and
// the single-key commands.
#pragma once

#include <cstdio>

// Edits one line into numbered string key (input comes from WaitKey; stream
// is not read); returns its value.
char *Fgets(int key, FILE *stream, const char *initial);
// Start-up dialogue; the starting URL goes into numbered string key.
int Gui_Configure(int key);
// "Enter URL to <verb>: "; a leading number picks a listed restriction.
// Returns 1, or 0 when the number lists no restriction (key emptied).
int _Gui_GetUrl(const char *verb, int key);
// "user:password" in numbered string key ("-:-" when not interactive);
// returns its value.
char *Gui_GetPasswd(const char *what, const char *realm, int key);
// Handles at most one waiting key; returns it (upper case), or 0 when none.
int Gui_Keycheck(void);
// Runs the command of key c as if it had been typed; returns it (upper case),
// or 0 when c is no key or another command is still running.
int Gui_KeyCommand(int c);
