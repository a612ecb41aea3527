// Interactive input: the line editor, the start-up dialogue and the
// credentials prompt. The key commands are in keys.cpp.
#include "ravelstan/ui/input.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "core/dstr.h"
#include "core/paths.h"
#include "ravelstan/control/config.h"
#include "ravelstan/names/names.h"
#include "ravelstan/ui/screen.h"

namespace {

// Nothing typed at a prompt needs more; the rest of a longer line is dropped.
constexpr int LINE_MAX_CHARS = 1023;

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

void Rubout(void)
{
    if (Gui_HasTerminal())
        fputs("\b \b", stdout);
}

// Standard input's modes while echo is off for a password in plain-line mode
// (a terminal not under curses echoes by itself).
struct termios SavedModes;
bool ModesSaved = false;

void RestoreModes(void)
{
    if (ModesSaved) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &SavedModes);
        ModesSaved = false;
    }
}

void EchoOff(void)
{
    if (Gui_HasTerminal() || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &SavedModes) != 0)
        return;
    static bool registered = false;
    if (!registered) {
        // A signal may end the run while the password is being typed.
        atexit(RestoreModes);
        registered = true;
    }
    struct termios quiet = SavedModes;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ModesSaved = tcsetattr(STDIN_FILENO, TCSADRAIN, &quiet) == 0;
}

// One line typed without echo (see EchoOff); appended to key.
void ReadSecret(int key)
{
    std::string secret;
    for (;;) {
        Refresh();
        int c = WaitKey();
        if (c < 0 || IsLineEnd(c))
            break;
        if (c == 8 || c == 127) {
            if (!secret.empty())
                secret.pop_back();
        } else if (c == 21) {
            secret.clear();
        } else if (c != 0 && secret.size() < LINE_MAX_CHARS) {
            secret += static_cast<char>(c);
        }
    }
    RestoreModes();
    Dstrcat(key, secret.c_str());
}

// The terminal takes single keys before the prompt shows: in line mode the
// terminal itself would act on keys typed at once (Ctrl-U, Delete) without
// the default text the editor shows.
void Prompt(const char *text)
{
    Gui_Cbreak(1);
    fputs(text, stdout);
    Refresh();
}

} // namespace

char *Fgets(int key, FILE *, const char *initial)
{
    Gui_Nl(0);
    Gui_Cbreak(1);
    if (initial != Dstrval(key)) {
        std::string text = initial ? initial : "";
        Dstrcpy(key, text.c_str());
    }
    if (Dstrlen(key) > 0 && Gui_HasTerminal())
        fputs(Dstrval(key), stdout);
    for (;;) {
        Refresh();
        int c = WaitKey();
        if (c < 0)
            break;
        if (c == 8 || c == 127) {
            if (Dstrlen(key) > 0) {
                Rubout();
                Dstrcut(key, Dstrlen(key) - 1, 1);
            }
            continue;
        }
        if (c == 21) {
            while (Dstrlen(key) > 0) {
                Rubout();
                Dstrcut(key, Dstrlen(key) - 1, 1);
            }
            continue;
        }
        if (Dstrlen(key) == 0 && isspace(c))
            continue;
        if (IsLineEnd(c))
            break;
        if (c == 0 || Dstrlen(key) >= LINE_MAX_CHARS)
            continue;
        if (Gui_HasTerminal())
            fputc(c, stdout);
        Dstrcatc(key, c);
    }
    fputs("\r\n", stdout);
    Refresh();
    Gui_Nl(1);
    Gui_Cbreak(0);
    while (Dstrlen(key) > 0 && isspace(static_cast<unsigned char>(Dstrpeek(key, -1))))
        Dstrcut(key, Dstrlen(key) - 1, 1);
    return Dstrval(key);
}

int Gui_Configure(int key)
{
    Gui_Echo(0);
    Gui_Nl(1);
    Gui_Cbreak(0);

    Prompt("Enter starting URL: ");
    Fgets(key, stdin, nullptr);
    FlipSlashes(Dstrval(key), '/');
    const char *slashes = strstr(Dstrval(key), "//");
    if (slashes && !strchr(slashes + 2, '/'))
        Dstrcat(key, "/");
    Flush();

    Prompt("Enter local path to store files [\"none\" for log files only]: ");
    const char *path = Fgets(STR_LOCALPATH, stdin, nullptr);
    if (strcasecmp(path, "none") == 0 || strcasecmp(path, "\"none\"") == 0)
        Dstrclr(STR_LOCALPATH);
    Flush();

    Prompt("Host restriction [yes|no|host|.domain]: ");
    Fgets(STR_RESTRICTHOST, stdin, Dstrval(STR_RESTRICTHOST));
    Flush();

    Dstrcpy(STR_RESTRICTPATH, "no");
    if (tolower(static_cast<unsigned char>(Dstrval(STR_RESTRICTHOST)[0])) == 'y') {
        Prompt("Should the host's subtree be restricted [yes|no|/path]: ");
        Fgets(STR_RESTRICTPATH, stdin, Dstrval(STR_RESTRICTPATH));
        Flush();
    }

    Prompt("Enter maximum depth [0 for unlimited]: ");
    Dstrclr(STR_SCRATCH);
    Dstrcatl(STR_SCRATCH, Settings.RestrictDepth);
    Settings.RestrictDepth = static_cast<int32_t>(atol(Fgets(STR_SCRATCH, stdin, Dstrval(STR_SCRATCH))));
    Flush();

    Gui_Echo(0);
    Gui_Nl(1);
    Gui_Cbreak(1);
    Flush();
    return 0;
}

int _Gui_GetUrl(const char *verb, int key)
{
    Gui_Echo(0);
    Gui_Cbreak(0);
    std::string prompt = std::string("Enter URL to ") + (verb ? verb : "") + ": ";
    Prompt(prompt.c_str());
    Fgets(key, stdin, nullptr);
    int result = 1;
    if (isdigit(static_cast<unsigned char>(Dstrval(key)[0]))) {
        char name[NAME_BUFSIZE];
        char value[NAME_BUFSIZE];
        int type = 0;
        long number = atol(Dstrval(key));
        if (number <= 0x7fffffffL && GetName(static_cast<int>(number), MAP_RESTRICT, name, value, &type)) {
            Dstrcpy(key, name);
        } else {
            Dstrclr(key);
            result = 0;
        }
    }
    Gui_Echo(0);
    Gui_Cbreak(1);
    Flush();
    return result;
}

char *Gui_GetPasswd(const char *what, const char *realm, int key)
{
    if (!Settings.Interactive)
        return Dstrcpy(key, "-:-");
    Gui_Echo(0);
    Gui_Cbreak(0);
    fputs("\n\r\n\r", stdout);
    printf("Password required for %s: %s\n\r", what ? what : "", realm ? realm : "");
    Prompt("  Enter user name: ");
    Fgets(key, stdin, nullptr);
    if (Dstrlen(key) == 0) {
        // The input has ended: nobody can answer, as in an unattended run.
        Gui_Echo(0);
        Gui_Cbreak(1);
        Flush();
        return Dstrcpy(key, "-:-");
    }
    Dstrcat(key, ":");
    // Echo goes off before the prompt shows, so that nothing typed at it is
    // echoed.
    EchoOff();
    Prompt("  Enter password: ");
    ReadSecret(key);
    fputs("\n\r", stdout);
    Gui_Echo(0);
    Gui_Cbreak(1);
    Flush();
    return Dstrval(key);
}
