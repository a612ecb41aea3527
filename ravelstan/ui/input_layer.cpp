// Temporary stand-in for interactive input: a plain line editor, the start-up
// questions without their finer rules, "-:-" credentials and only the quit
// and interrupt keys.
#include "ravelstan/ui/input.h"

#include <cctype>
#include <cstdlib>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/ui/screen.h"

// Keys come from WaitKey: Backspace or Delete removes the last character, CR or LF ends the line,
// and a negative key ends input.
char *Fgets(int key, FILE *, const char *initial)
{
    // Passing the key's own text as initial keeps it unchanged as the line to edit.
    if (initial != Dstrval(key))
        Dstrcpy(key, initial ? initial : "");
    // The current text is shown first, so editing continues at its end.
    fputs(Dstrval(key), stdout);
    for (;;) {
        Refresh();
        int c = WaitKey();
        if (c < 0)
            break;
        if (c == 8 || c == 127) {
            if (Dstrlen(key) > 0) {
                fputs("\b \b", stdout);
                Dstrcut(key, Dstrlen(key) - 1, 1);
            }
            continue;
        }
        // Whitespace, line ends included, is ignored while the line is empty, so an empty line
        // ends only when input ends.
        if (Dstrlen(key) == 0 && isspace(c))
            continue;
        if (c == '\r' || c == '\n')
            break;
        if (Gui_HasTerminal())
            fputc(c, stdout);
        Dstrcatc(key, c);
    }
    fputs("\r\n", stdout);
    Refresh();
    // Trailing whitespace is trimmed before the value is returned.
    while (Dstrlen(key) > 0 && isspace(static_cast<unsigned char>(Dstrval(key)[Dstrlen(key) - 1])))
        Dstrcut(key, Dstrlen(key) - 1, 1);
    return Dstrval(key);
}

int Gui_Configure(int key)
{
    fputs("Enter starting URL: ", stdout);
    Fgets(key, stdin, nullptr);
    fputs("Enter local path to store files [\"none\" for log files only]: ", stdout);
    Fgets(STR_LOCALPATH, stdin, nullptr);
    fputs("Host restriction [yes|no|host|.domain]: ", stdout);
    Fgets(STR_RESTRICTHOST, stdin, Dstrval(STR_RESTRICTHOST));
    // The path restriction is set to "no" without asking.
    Dstrcpy(STR_RESTRICTPATH, "no");
    fputs("Enter maximum depth [0 for unlimited]: ", stdout);
    Dstrclr(STR_SCRATCH);
    Dstrcatl(STR_SCRATCH, Settings.RestrictDepth);
    // The shown default is the current depth; atol turns text that is not a number into 0.
    Settings.RestrictDepth = atol(Fgets(STR_SCRATCH, stdin, Dstrval(STR_SCRATCH)));
    Flush();
    return 0;
}

int _Gui_GetUrl(const char *verb, int key)
{
    fputs("Enter URL to ", stdout);
    fputs(verb, stdout);
    fputs(": ", stdout);
    Fgets(key, stdin, nullptr);
    // A leading digit empties the key and returns 0.
    if (isdigit(static_cast<unsigned char>(Dstrval(key)[0]))) {
        Dstrclr(key);
        return 0;
    }
    return 1;
}

char *Gui_GetPasswd(const char *, const char *, int key)
{
    return Dstrcpy(key, "-:-");
}

int Gui_Keycheck(void)
{
    int c = PlatformGetKey();
    if (c <= 0)
        return 0;
    c = toupper(c);
    if (c == 'Q' || c == 'X') {
        Running = 1;
        Log(LOG_BOTH, "<br><B>User quit.</B><br>");
    } else if (c == 'I') {
        Running = 2;
        Log(LOG_BOTH, "<br><B>Warning: User interrupt.</B>");
    }
    Flush();
    return c;
}
