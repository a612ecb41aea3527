// The single-key commands typed while the crawl runs.
#include "ravelstan/ui/input.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/ui/screen.h"

namespace {

constexpr const char *HelpLines[] = {
    " ? H h    this Help menu",
    " A        Add a new URL to process",
    " D        change maximum Depth",
    " I        User Interrupt (don't continue retrieving or processing)",
    " L        List known restrictions",
    " LA       List and add Allow restriction",
    " LD       List and add Deny restriction",
    " LR       List and Remove restriction",
    nullptr,   // the DNS line, which shows the current setting
    " S        change Sleep interval",
    " V        view all URLs to process",
    " Q X      Quit or Exit",
};

constexpr const char *RestrictionWords[] = {"", "Deny   ", "Allow  ", "Forbid "};

// Text and the end of a line as the terminal needs it.
void Line(const std::string &text)
{
    fputs(text.c_str(), stdout);
    fputs(Gui_LineEnd(), stdout);
}

// A whole decimal number, sign allowed; false for anything else.
bool ReadNumber(const char *text, long *number)
{
    errno = 0;
    char *end = nullptr;
    long n = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || n > INT_MAX || n < INT_MIN)
        return false;
    *number = n;
    return true;
}

// Prompted line into the scratch string. The terminal takes single keys
// before the prompt shows, so that keys typed at once reach the editor.
const char *AskLine(const char *prompt)
{
    Gui_Echo(0);
    Gui_Cbreak(1);
    fputs(prompt, stdout);
    Refresh();
    Fgets(STR_SCRATCH, stdin, nullptr);
    Gui_Cbreak(1);
    Gui_Echo(0);
    return Dstrval(STR_SCRATCH);
}

// The pause after a listing: shown only when it does pause, that is when
// someone at the terminal can answer it. Returns the key, or 0.
int Pause(const char *text)
{
    if (!Gui_CanWait())
        return 0;
    return Gui_Box(text, 0, 1);
}

// Long listings stop when the screen is full until a key is pressed; q ends
// the listing. Called before each line; false once the listing is to end.
struct Pager {
    int shown = 0;
    bool stopped = false;
};

bool NextLine(Pager &pager)
{
    if (pager.stopped)
        return false;
    if (!Gui_CanWait() || ++pager.shown < Gui_Rows() - 1)
        return true;
    fputs("-- More -- (a key shows more, q ends the list)", stdout);
    Refresh();
    int c = WaitKey();
    fputs("\r\033[K", stdout);
    pager.shown = 1;
    pager.stopped = c == 'q' || c == 'Q';
    return !pager.stopped;
}

void Help(void)
{
    Line("");
    Line("Key commands:");
    for (const char *line : HelpLines) {
        if (line == nullptr)
            Line(std::string(" N        Toggle hostname (DNS) lookups (currently ") +
                 (Settings.DNSLookup ? "enabled)" : "disabled)"));
        else
            Line(line);
    }
    Pause("System paused.");
}

void AddCommand(void)
{
    Gui_Nl(1);
    Line("");
    AskLine("Enter URL to add: ");
    std::string url = Dstrval(STR_SCRATCH);
    if (url.empty())
        return;
    int result = AddURL(url.c_str(), LINK_HTML, STR_STARTRESULT, 1);
    std::string why = Gui_Printable(AddURLRefusal());
    if (result == ADD_NOTQUEUED) {
        Line("URL not added.  It is either restricted or unreachable.");
        if (!why.empty())
            Line("  Reason: " + why + ".");
    } else if (result != ADD_QUEUED && !why.empty()) {
        Line("URL not added: " + why + ".");
    }
}

// A new depth limit takes effect for the links still to be queued; the
// document in transfer is finished as usual.
void DepthCommand(void)
{
    Line("");
    Line("");
    Line("  Maximum depth is currently " + std::to_string(Settings.RestrictDepth) +
         (Settings.RestrictDepth == 0 ? " (no limit)." : "."));
    long depth = 0;
    if (!ReadNumber(AskLine("  Enter new maximum depth: "), &depth) || depth < 0) {
        Line("Invalid maximum depth.");
        return;
    }
    Settings.RestrictDepth = static_cast<int32_t>(depth);
}

std::string Seconds(long n)
{
    return std::to_string(n) + " second" + (n == 1 ? "" : "s");
}

void SleepCommand(void)
{
    Line("");
    Line("");
    Line("Sleep is currently " + Seconds(Settings.Sleep) + ".");
    long sleep = 0;
    if (!ReadNumber(AskLine("  Enter new sleep interval in seconds: "), &sleep) || sleep < 0) {
        Line("Invalid sleep interval.");
        return;
    }
    Settings.Sleep = static_cast<int32_t>(sleep);
    Line("Sleep interval is " + Seconds(Settings.Sleep) + ".");
    Line("");
}

void DnsCommand(void)
{
    Line(std::string("DNSLookup was ") + (Settings.DNSLookup ? "true" : "false"));
    Settings.DNSLookup = !Settings.DNSLookup;
    Line(std::string("DNSLookup now ") + (Settings.DNSLookup ? "true" : "false"));
}

void ViewQueue(Pager &pager, const char *heading, URL *head)
{
    if (!NextLine(pager))
        return;
    Line(heading);
    int count = 0;
    long depth = -1;
    for (URL *url = head; url != nullptr; url = url->Next, count++) {
        if (url == head || url->Depth != depth) {
            depth = url->Depth;
            if (!NextLine(pager))
                return;
            Line("    ----- Depth " + std::to_string(depth));
        }
        if (!NextLine(pager))
            return;
        char label[32];
        snprintf(label, sizeof label, "    %d  ", count);
        Print_Short_FileNames(label, ExpandURL(url, STR_SCRATCH));
    }
}

void ViewCommand(void)
{
    Line("");
    Line("Processing Queue:");
    Pager pager;
    ViewQueue(pager, "  Images:", Images);
    ViewQueue(pager, "  Maps:", Maps);
    ViewQueue(pager, "  Hypertext:", Html);
    Pause("System paused.");
}

// The pattern typed (or picked by number) into STR_PATTERN; false when none.
bool AskPattern(const char *verb)
{
    if (!_Gui_GetUrl(verb, STR_PATTERN) || Dstrlen(STR_PATTERN) == 0)
        return false;
    if (!strchr(Dstrval(STR_PATTERN), '*'))
        Dstrcat(STR_PATTERN, "*");
    return true;
}

// The restrictions that are not patterns: host, path, depth, stop time.
void ListFixedRestrictions(void)
{
    Line("  Host:   " + Gui_Printable(HostRestrictionText().c_str()));
    std::string path = Dstrval(STR_RESTRICTPATH);
    Line("  Path:   " + Gui_Printable(path.c_str()) + (path == "/" ? " (the whole host)" : ""));
    Line("  Depth:  " + std::to_string(Settings.RestrictDepth) + (Settings.RestrictDepth == 0 ? " (no limit)" : ""));
    Line(std::string("  Images: ") +
         (Settings.RestrictImages ? "restricted like pages" : "only the allow and deny patterns apply"));
    if (Settings.StopTime != 0) {
        char when[64];
        struct tm tmv;
        time_t stop = Settings.StopTime;
        if (localtime_r(&stop, &tmv) && strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tmv))
            Line(std::string("  Stop:   at ") + when);
    }
}

void RestrictionCommand(void)
{
    Line("");
    Line("");
    Line("Listing Restrictions:");
    ListFixedRestrictions();
    char name[NAME_BUFSIZE];
    char value[NAME_BUFSIZE];
    int type = 0;
    Pager pager;
    pager.shown = 8;
    for (int n = 0; GetName(n, MAP_RESTRICT, name, value, &type) && NextLine(pager); n++) {
        char number[16];
        snprintf(number, sizeof number, "%5d: ", n);
        Line(number + std::string(type >= 1 && type <= 3 ? RestrictionWords[type] : "") + Gui_Printable(name));
    }
    // Without anyone to answer, there is no choice to offer.
    if (!Gui_CanWait())
        return;
    Line("");
    for (const char *line : {" (R)emove restriction", " (A)llow URL", " (D)eny URL"})
        Line(line);
    int choice = toupper(Pause("System paused.  Enter option (R,A,D)."));
    if (choice == 'A' || choice == 'D') {
        if (AskPattern(choice == 'A' ? "Allow" : "Deny")) {
            std::string pattern = Dstrval(STR_PATTERN);
            InsertName(MAP_RESTRICT, pattern.c_str(), pattern.c_str(),
                       choice == 'A' ? RESTRICT_ALLOW : RESTRICT_DENY);
        }
    } else if (choice == 'R') {
        if (AskPattern("Remove")) {
            std::string pattern = Dstrval(STR_PATTERN);
            DeleteName(MAP_RESTRICT, pattern.c_str());
        }
    }
    Line("");
}

// A command that itself retrieves (A fetching robots rules) polls the
// keyboard again; keys wait until it is done.
bool Busy = false;

} // namespace

int Gui_KeyCommand(int c)
{
    // Commands run wherever the keyboard is polled, even in the middle of a
    // retrieval: the callers' scratch texts must survive them.
    if (Busy || c <= 0)
        return 0;
    Busy = true;
    std::string scratch = Dstrval(STR_SCRATCH);
    std::string result = Dstrval(STR_STARTRESULT);

    c = toupper(c);
    switch (c) {
    case '?':
    case 'H': Help(); break;
    case 'A': AddCommand(); break;
    case 'D': DepthCommand(); break;
    case 'I':
        Running = 2;
        Log(LOG_BOTH, "<br><B>Warning: User interrupt.</B>");
        break;
    case 'L': RestrictionCommand(); break;
    case 'N': DnsCommand(); break;
    case 'Q':
    case 'X':
        Running = 1;
        Log(LOG_BOTH, "<br><B>User quit.</B><br>");
        break;
    case 'S': SleepCommand(); break;
    case 'V': ViewCommand(); break;
    default: Pause("System Paused."); break;
    }
    Flush();

    Dstrcpy(STR_SCRATCH, scratch.c_str());
    Dstrcpy(STR_STARTRESULT, result.c_str());
    Busy = false;
    return c;
}

int Gui_Keycheck(void)
{
    if (Busy)
        return 0;
    int c = PlatformGetKey();
    if (c <= 0)
        return 0;
    return Gui_KeyCommand(c);
}
