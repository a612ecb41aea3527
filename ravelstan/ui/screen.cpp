#include "ravelstan/ui/screen.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>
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
bool Quiet = false;         // -q: only failed documents and the summary
bool Pretend = false;       // tests: the full screen's text without a terminal
bool RunEnded = false;      // the summary is being shown: every line goes out

// Plain lines (no terminal, or quiet): one line per document, written when
// the document is done; what is said about it meanwhile waits with it.
bool DocumentOpen = false;
std::vector<std::string> Held;
std::string LastFailure;

constexpr const char *LinkLabels[] = {
    "ERROR:    ",  "Link:     ", "Image:    ", "Map Link: ", "Link:     ",
    "Link:     ",  "Link:     ", "Link:     ", "Image:    ", "Map Link: ",
    "CGI:      ",  "Service:  ", "Java:     ", "JavaScript: ", "JavaScript entity: ",
    "Applet:   ",  "Object:   ", "Param:    ", "Check:    ",  "Requisite: ",
    "Requisite: ",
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

// Lines go to a terminal (or tests want them as if they did).
bool Terminal(void) { return Screen != nullptr || Pretend; }

// The full status display: a terminal, and not quiet.
bool FullScreen(void) { return Terminal() && !Quiet; }

const char *LineEnd(void) { return Terminal() ? "\n\r" : "\n"; }

void PutLine(const std::string &text)
{
    fputs(text.c_str(), stdout);
    fputs(LineEnd(), stdout);
}

// Length of the UTF-8 sequence at p that is printable text, 0 when the
// bytes are not one (a broken sequence, or a C1 control written in UTF-8,
// which some terminals obey as they do ESC).
size_t PrintableSequence(const unsigned char *p)
{
    int n = p[0] >= 0xf0 && p[0] <= 0xf4 ? 4 : p[0] >= 0xe0 ? 3 : p[0] >= 0xc2 && p[0] <= 0xdf ? 2 : 0;
    if (n == 0 || p[0] >= 0xf5)
        return 0;
    for (int i = 1; i < n; i++)
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    if (n == 2 && p[0] == 0xc2 && p[1] < 0xa0)
        return 0;
    if (n == 3 && p[0] == 0xe0 && p[1] < 0xa0)
        return 0;
    if (n == 4 && ((p[0] == 0xf0 && p[1] < 0x90) || (p[0] == 0xf4 && p[1] >= 0x90)))
        return 0;
    return (size_t)n;
}

} // namespace

std::string Gui_Printable(const char *text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        if (*p >= 0x20 && *p < 0x7f) {
            out += (char)*p++;
            continue;
        }
        size_t n = *p >= 0x80 ? PrintableSequence(p) : 0;
        if (n > 0) {
            out.append((const char *)p, n);
            p += n;
            continue;
        }
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", *p++);
        out += hex;
    }
    return out;
}

int Gui_HasTerminal(void)
{
    return Screen != nullptr;
}

int Gui_HasScreen(void)
{
    return FullScreen();
}

void Gui_PretendScreen(int on)
{
    Pretend = on != 0;
}

void Gui_SetQuiet(int quiet)
{
    Quiet = quiet != 0;
}

int Gui_IsQuiet(void)
{
    return Quiet;
}

const char *Gui_LineEnd(void)
{
    return LineEnd();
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
        fputs("\n\r", stdout);
    }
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
    std::string shown = Gui_Printable(label);
    std::string text = Gui_Printable(name);
    size_t namelen = text.size();
    // A name of 63 characters or fewer would not get shorter; without a
    // terminal nothing is cut (a file or a pipe has no width).
    if (!Terminal() || shown.size() + namelen < 76 || namelen <= 63)
        shown += namelen ? text : "(self reference)";
    else
        shown += text.substr(0, 30) + "..." + text.substr(namelen - 30);
    PutLine(shown);
}

void Gui_DisplayCurrent(const char *url, const char *localname)
{
    LastFailure.clear();
    if (!FullScreen()) {
        DocumentOpen = true;
        Held.clear();
        return;
    }
    Print_Short_FileNames("Current URL: ", url);
    if (Dstrlen(STR_LOCALPATH) > 0)
        Print_Short_FileNames("Local File:  ", localname);
    else
        fputs("\n\r", stdout);
    Refresh();
}

// "1023 bytes", "12 Kbytes", "1.50 Mbytes"
static void PrintSize(long bytes)
{
    if (bytes <= 1023) {
        printf("%ld bytes", bytes);
    } else {
        float k = static_cast<float>(bytes) / 1024.0f;
        if (k < 1024.0f)
            printf("%.0f Kbytes", static_cast<double>(k));
        else
            printf("%.2f Mbytes", static_cast<double>(k / 1024.0f));
    }
}

void Gui_DisplaySize(int phase, long bytes)
{
    Gui_DisplayProgress(phase, bytes, -1, 0);
}

void Gui_DisplayProgress(int phase, long bytes, long length, double seconds)
{
    // Plain lines give the size in the document's own line.
    if (!FullScreen())
        return;
    ClearToEndOfLine();
    if (phase == 0)
        fputs("Reading: ", stdout);
    else if (phase == 1)
        fputs("File size: ", stdout);
    PrintSize(bytes);
    if (phase == 0 && length > 0) {
        printf(" of ");
        PrintSize(length);
        printf(" (%ld%%)", bytes >= length ? 100L : static_cast<long>(bytes * 100.0 / length));
    }
    if (phase == 0 && seconds >= 1 && bytes > 0) {
        printf(", ");
        PrintSize(static_cast<long>(bytes / seconds));
        printf("/s");
    }
    fputs("    \r", stdout);
    if (phase != 0)
        fputs("\n\r", stdout);
    Refresh();
}

void Gui_DisplayPercent(double percent)
{
    // A line that rewrites itself means nothing in a file or a pipe.
    if (!FullScreen())
        return;
    ClearToEndOfLine();
    printf("Processing: %3.0f%%\r", percent);
    Refresh();
}

// A plain line said while a document is processed: a failure ("  *** ...")
// waits for the document's line; without a document, or quiet, the rest
// goes out or is dropped.
static void PlainMessage(const char *text)
{
    std::string line = Gui_Printable(text);
    bool failure = line.compare(0, 6, "  *** ") == 0;
    if (failure && DocumentOpen && !RunEnded) {
        Held.push_back(line.substr(6));
        return;
    }
    if (Quiet && !RunEnded && !failure)
        return;
    PutLine(line);
}

void Gui_DisplayLink(int kind, const char *text)
{
    if (text == nullptr)
        text = "";
    if (kind == -1 && strncmp(text, "  *** ", 6) == 0)
        LastFailure = Gui_Printable(text + 6);
    if (!FullScreen()) {
        // References found in a page belong to the full screen only.
        if (kind == -1)
            PlainMessage(text);
        return;
    }
    ClearToEndOfLine();
    if (kind == -1) {
        PutLine(Gui_Printable(text));
    } else {
        constexpr int count = sizeof LinkLabels / sizeof LinkLabels[0];
        char label[32];
        snprintf(label, sizeof label, "    %s",
                 kind >= 0 && kind < count ? LinkLabels[kind] : "UNKNOWN:  ");
        Print_Short_FileNames(label, text);
    }
    Refresh();
}

void Gui_DisplayDocument(int status, long size, const char *url, const char *localname, const char *note,
                         int failed)
{
    if (FullScreen())
        return;
    DocumentOpen = false;
    std::string reason = note && *note ? Gui_Printable(note) : "";
    if (failed && reason.empty() && !Held.empty())
        reason = Held.back();
    if (!failed && Quiet) {
        Held.clear();
        return;
    }
    // Status 0: no response came.
    std::string line = status > 0 ? std::to_string(status) : "---";
    line += " ";
    line += size >= 0 ? std::to_string(size) : "-";
    line += " ";
    line += Gui_Printable(url);
    if (localname && *localname)
        line += std::string(" -> ") + Gui_Printable(localname);
    if (!reason.empty())
        line += ": " + reason;
    PutLine(line);
    Held.clear();
}

const char *Gui_LastFailure(void) { return LastFailure.c_str(); }

void Gui_EndRun(void)
{
    DocumentOpen = false;
    RunEnded = true;
}

void Gui_DisplayQueue(long depth, long links, long html, long images, long maps)
{
    if (!FullScreen())
        return;
    Gui_ClearScreen();
    printf("Current Depth: %ld", depth);
    if (Settings.RestrictDepth != 0)
        printf(" (%ld max)", static_cast<long>(Settings.RestrictDepth));
    printf("%sLinks at current depth: %ld%s", "\n\r", links, "\n\r");
    printf("Total links remaining:  %ld%s%s", html + images + maps, "\n\r", "\n\r");
    Refresh();
}

int Gui_Rows(void)
{
    return Screen != nullptr && LINES > 4 ? LINES : 24;
}

int Gui_CanWait(void)
{
    return Screen != nullptr && !InputEnded;
}

int Gui_Message(const char *text, int level)
{
    // Nobody will answer an unattended run: show the text and go on.
    return Gui_Box(text, level, Settings.Interactive != 0);
}

int Gui_Box(const char *text, int level, int wait)
{
    wait = wait && Gui_CanWait();
    const char *eol = LineEnd();
    Flush();
    fputs(eol, stdout);
    fputs(Dashes, stdout);
    fputs("  ", stdout);
    fputs(eol, stdout);
    if (level == 0)
        fputs("Information:", stdout);
    else if (level == 1)
        fputs("Warning:", stdout);
    else if (level == 2)
        fputs("ERROR:", stdout);
    fputs(eol, stdout);
    fputs(eol, stdout);
    fputs(Gui_Printable(text).c_str(), stdout);
    fputs(eol, stdout);
    if (wait) {
        fputs("[Press enter to continue]", stdout);
        fputs(eol, stdout);
    }
    fputs(Dashes, stdout);
    if (!wait) {
        fputs(eol, stdout);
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
