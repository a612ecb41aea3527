#include "ravelstan/ui/screen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <sys/select.h>
#include <term.h>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"

namespace {

SCREEN *Screen = nullptr;   // set while curses manages the terminal
bool InputEnded = false;    // standard input is at its end or gone

constexpr const char *LinkLabels[] = {
    "ERROR:    ",  "Link:     ", "Image:    ", "Map Link: ", "Link:     ",
    "Link:     ",  "Link:     ", "Link:     ", "Image:    ", "Map Link: ",
    "CGI:      ",  "Service:  ", "Java:     ", "JavaScript: ", "JavaScript entity: ",
    "Applet:   ",  "Object:   ", "Param:    ", "Check:    ",
};

constexpr const char *Dashes = "-----------------------------------------";

void ClearToEndOfLine(void)
{
    if (Screen == nullptr)
        return;
    // Text goes through stdio, so the terminal's own cursor is the one to use.
    char *el = tigetstr(const_cast<char *>("el"));
    if (el == nullptr || el == reinterpret_cast<char *>(-1))
        return;
    fflush(stdout);
    putp(el);
    fflush(stdout);
}

// Terminal unusable for curses: not a tty on both sides, no or unknown TERM.
bool TerminalUsable(void)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return false;
    const char *term = getenv("TERM");
    if (term == nullptr || *term == '\0')
        return false;
    int err = 0;
    if (setupterm(term, STDOUT_FILENO, &err) != OK || err != 1)
        return false;
    del_curterm(cur_term);
    return true;
}

// Reads one character from standard input; -1 on end of input, also when a
// signal interrupted the read (the caller checks for it).
int ReadKey(void)
{
    int c = fgetc(stdin);
    if (c != EOF)
        return c;
    if (ferror(stdin) && errno == EINTR) {
        clearerr(stdin);
        return -1;
    }
    InputEnded = true;
    return -1;
}

bool InputReady(struct timeval *timeout)
{
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(STDIN_FILENO, &fds);
    return select(STDIN_FILENO + 1, &fds, nullptr, nullptr, timeout) > 0;
}

} // namespace

int Gui_HasTerminal(void)
{
    return Screen != nullptr;
}

void Gui_InitScreen(void)
{
    InputEnded = false;
    if (Screen == nullptr && TerminalUsable())
        Screen = newterm(nullptr, stdout, stdin);
    if (Screen == nullptr) {
        clearerr(stdin);
        return;
    }
    set_term(Screen);
    // Keys are polled with select on the descriptor: nothing may wait in a
    // stdio buffer where select cannot see it.
    setvbuf(stdin, nullptr, _IONBF, 0);
    clearerr(stdin);
    cbreak();
    noecho();
    nl();
    scrollok(stdscr, TRUE);
    scrollok(curscr, TRUE);
    Gui_ClearScreen();
    // Go back to the terminal's normal screen and stay there: on an alternate
    // screen everything printed, the summary and the error lines at the end
    // included, would vanish when the program ends.
    if (exit_ca_mode != nullptr) {
        putp(exit_ca_mode);
        fflush(stdout);
        enter_ca_mode = nullptr;
        exit_ca_mode = nullptr;
        Gui_ClearScreen();
    }
}

void Gui_EndScreen(void)
{
    if (Screen != nullptr) {
        endwin();
        delscreen(Screen);
        Screen = nullptr;
    }
    fputs("\n\r", stdout);
    fflush(stdout);
}

void Gui_ClearScreen(void)
{
    if (Screen != nullptr) {
        wclear(stdscr);
        wmove(stdscr, 0, 0);
    }
    Refresh();
}

void Gui_Cbreak(int on)
{
    if (Screen != nullptr)
        on ? cbreak() : nocbreak();
}

void Gui_Echo(int on)
{
    if (Screen != nullptr)
        on ? echo() : noecho();
}

void Gui_Nl(int on)
{
    if (Screen != nullptr)
        on ? nl() : nonl();
}

void Refresh(void)
{
    // Plain lines go out in blocks: a write per line would cost more than
    // the line's work (Gui_FlushOutput writes them before any wait).
    if (Screen == nullptr)
        return;
    fflush(stdout);
    fsync(fileno(stdout));
    wrefresh(stdscr);
}

void Flush(void)
{
    if (Screen != nullptr)
        fflush(stdin);
    Gui_FlushOutput();
    Refresh();
}

void Gui_FlushOutput(void)
{
    fflush(stdout);
}

int PlatformGetKey(void)
{
    if (Screen == nullptr || InputEnded)
        return -1;
    struct timeval none = {0, 0};
    if (!InputReady(&none))
        return -1;
    return ReadKey();
}

int WaitKey(void)
{
    Gui_FlushOutput();
    for (;;) {
        CheckSignals();
        if (InputEnded)
            return -1;
        if (Screen == nullptr) {
            // Plain lines: read on until the input ends.
            int c = ReadKey();
            if (c >= 0)
                return c;
            continue;
        }
        int c = PlatformGetKey();
        if (c >= 0)
            return c;
        // Sleep in select until a key comes (or a signal) instead of polling.
        InputReady(nullptr);
    }
}

int AnyKey(void)
{
    Flush();
    if (Screen == nullptr)
        return 0;
    if (PlatformGetKey() < 0)
        return 0;
    usleep(10);
    WaitKey();
    Flush();
    return 0;
}

void Print_Short_FileNames(const char *label, const char *name)
{
    if (label == nullptr)
        label = "";
    if (name == nullptr)
        name = "";
    size_t namelen = strlen(name);
    // A name of 63 characters or fewer would not get shorter.
    if (strlen(label) + namelen < 76 || namelen <= 63)
        printf("%s%s\n\r", label, namelen ? name : "(self reference)");
    else
        printf("%s%.30s...%s%s", label, name, name + namelen - 30, "\n\r");
}

void Gui_DisplayCurrent(const char *url, const char *localname)
{
    Print_Short_FileNames("Current URL: ", url);
    if (Dstrlen(STR_LOCALPATH) > 0)
        Print_Short_FileNames("Local File:  ", localname);
    else
        fputs("\n\r", stdout);
    Refresh();
}

void Gui_DisplaySize(int phase, long bytes)
{
    if (phase == 0)
        fputs("Reading: ", stdout);
    else if (phase == 1)
        fputs("File size: ", stdout);
    if (bytes <= 1023) {
        printf("%ld bytes", bytes);
    } else {
        float k = static_cast<float>(bytes) / 1024.0f;
        if (k < 1024.0f)
            printf("%.0f Kbytes", static_cast<double>(k));
        else
            printf("%.2f Mbytes", static_cast<double>(k / 1024.0f));
    }
    fputs("    \r", stdout);
    if (phase != 0)
        fputs("\n\r", stdout);
    Refresh();
}

void Gui_DisplayPercent(double percent)
{
    // A line that rewrites itself means nothing in a file or a pipe.
    if (Screen == nullptr)
        return;
    ClearToEndOfLine();
    printf("Processing: %3.0f%%\r", percent);
    Refresh();
}

void Gui_DisplayLink(int kind, const char *text)
{
    ClearToEndOfLine();
    if (text == nullptr)
        text = "";
    if (kind == -1) {
        fputs(text, stdout);
        fputs("\n\r", stdout);
    } else {
        constexpr int count = sizeof LinkLabels / sizeof LinkLabels[0];
        char label[32];
        snprintf(label, sizeof label, "    %s",
                 kind >= 0 && kind < count ? LinkLabels[kind] : "UNKNOWN:  ");
        Print_Short_FileNames(label, text);
    }
    Refresh();
}

void Gui_DisplayQueue(long depth, long links, long html, long images, long maps)
{
    Gui_ClearScreen();
    printf("Current Depth: %ld", depth);
    if (Settings.RestrictDepth != 0)
        printf(" (%ld max)", static_cast<long>(Settings.RestrictDepth));
    printf("%sLinks at current depth: %ld%s", "\n\r", links, "\n\r");
    printf("Total links remaining:  %ld%s%s", html + images + maps, "\n\r", "\n\r");
    Refresh();
}

int Gui_Message(const char *text, int level)
{
    // Nobody will answer an unattended run: show the text and go on.
    bool wait = Screen != nullptr && Settings.Interactive != 0 && !InputEnded;
    Flush();
    fputs("\n\r", stdout);
    fputs(Dashes, stdout);
    fputs("  ", stdout);
    fputs("\n\r", stdout);
    if (level == 0)
        fputs("Information:", stdout);
    else if (level == 1)
        fputs("Warning:", stdout);
    else if (level == 2)
        fputs("ERROR:", stdout);
    fputs("\n\r", stdout);
    fputs("\n\r", stdout);
    fputs(text ? text : "", stdout);
    fputs("\n\r", stdout);
    if (wait) {
        fputs("[Press enter to continue]", stdout);
        fputs("\n\r", stdout);
    }
    fputs(Dashes, stdout);
    if (!wait) {
        fputs("\n\r", stdout);
        Flush();
        return '\n';
    }
    Refresh();
    int key = WaitKey();
    for (int i = 0; i < 6; i++)
        fputs("\r\033[K\033[1A", stdout);
    Flush();
    return key < 0 ? '\n' : key;
}
