// The single-key commands typed while the crawl runs.
#include "ravelstan/ui/input.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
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

void Help(void)
{
    fputs("\n\r", stdout);
    fputs("Key commands:", stdout);
    fputs("\n\r", stdout);
    for (const char *line : HelpLines) {
        if (line == nullptr)
            printf(" N        Toggle hostname (DNS) lookups (currently %s",
                   Settings.DNSLookup ? "enabled)" : "disabled)");
        else
            fputs(line, stdout);
        fputs("\n\r", stdout);
    }
    Gui_Message("System paused.", 0);
}

void AddCommand(void)
{
    Gui_Nl(1);
    fputs("\n\r", stdout);
    AskLine("Enter URL to add: ");
    std::string url = Dstrval(STR_SCRATCH);
    if (url.empty())
        return;
    if (AddURL(url.c_str(), LINK_HTML, STR_STARTRESULT, 1) == ADD_NOTQUEUED) {
        fputs("URL not added.  It is either restricted or unreachable.", stdout);
        fputs("\n\r", stdout);
    }
}

// A new depth limit takes effect for the links still to be queued; the
// document in transfer is finished as usual.
void DepthCommand(void)
{
    fputs("\n\r\n\r", stdout);
    printf("  Maximum depth is currently %ld%s.", static_cast<long>(Settings.RestrictDepth),
           Settings.RestrictDepth == 0 ? " (no limit)" : "");
    fputs("\n\r", stdout);
    long depth = 0;
    if (!ReadNumber(AskLine("  Enter new maximum depth: "), &depth) || depth < 0) {
        fputs("Invalid maximum depth.", stdout);
        fputs("\n\r", stdout);
        return;
    }
    Settings.RestrictDepth = static_cast<int32_t>(depth);
}

void SleepCommand(void)
{
    fputs("\n\r\n\r", stdout);
    printf("Sleep is currently %d second%s.", Settings.Sleep, Settings.Sleep == 1 ? "" : "s");
    fputs("\n\r", stdout);
    long sleep = 0;
    if (!ReadNumber(AskLine("  Enter new sleep interval in seconds: "), &sleep) || sleep < 0) {
        fputs("Invalid sleep interval.", stdout);
        fputs("\n\r", stdout);
        return;
    }
    Settings.Sleep = static_cast<int32_t>(sleep);
    printf("Sleep interval is %d second%s.%s%s", Settings.Sleep, Settings.Sleep == 1 ? "" : "s",
           "\n\r", "\n\r");
}

void DnsCommand(void)
{
    printf("DNSLookup was %s\n", Settings.DNSLookup ? "true" : "false");
    Settings.DNSLookup = !Settings.DNSLookup;
    printf("DNSLookup now %s\n", Settings.DNSLookup ? "true" : "false");
}

void ViewQueue(const char *heading, URL *head)
{
    fputs(heading, stdout);
    fputs("\n\r", stdout);
    int count = 0;
    long depth = -1;
    for (URL *url = head; url != nullptr; url = url->Next, count++) {
        AnyKey();
        if (url == head || url->Depth != depth) {
            depth = url->Depth;
            printf("    ----- Depth %ld%s", depth, "\n\r");
        }
        char label[32];
        snprintf(label, sizeof label, "    %d  ", count);
        Print_Short_FileNames(label, ExpandURL(url, STR_SCRATCH));
    }
}

void ViewCommand(void)
{
    fputs("\n\r", stdout);
    fputs("Processing Queue:", stdout);
    fputs("\n\r", stdout);
    ViewQueue("  Images:", Images);
    ViewQueue("  Maps:", Maps);
    ViewQueue("  Hypertext:", Html);
    Gui_Message("System paused.", 0);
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

void RestrictionCommand(void)
{
    fputs("\n\r\n\r", stdout);
    fputs("Listing Restrictions:", stdout);
    fputs("\n\r", stdout);
    char name[NAME_BUFSIZE];
    char value[NAME_BUFSIZE];
    int type = 0;
    for (int n = 0; GetName(n, MAP_RESTRICT, name, value, &type); n++) {
        AnyKey();
        printf("%5d: %s%s", n, type >= 1 && type <= 3 ? RestrictionWords[type] : "", name);
        fputs("\n\r", stdout);
    }
    fputs("\n\r", stdout);
    for (const char *line : {" (R)emove restriction", " (A)llow URL", " (D)eny URL"}) {
        fputs(line, stdout);
        fputs("\n\r", stdout);
    }
    int choice = toupper(Gui_Message("System paused.  Enter option (R,A,D).", 0));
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
    fputs("\n\r", stdout);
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
    default: Gui_Message("System Paused.", 0); break;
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
