// ravelstan: entry point and run sequence.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/control/prepare.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/stats.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/net/net.h"
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/ui/input.h"
#include "ravelstan/ui/screen.h"


namespace {

// Six lines of lettering; the empty last entry prints as one blank line after it.
constexpr const char *Banner[] = {
    R"( ____                       _       _)",
    R"(|  _ \   __ _ __   __  ___ | | ___ | |_   __ _  _ __)",
    R"(| |_) | / _` |\ \ / / / _ \| |/ __|| __| / _` || '_ \)",
    R"(|  _ < | (_| | \ V / |  __/| |\__ \| |_ | (_| || | | |)",
    R"(|_| \_\ \__,_|  \_/   \___||_||___/ \__| \__,_||_| |_|)",
    R"()",
};

void PrintBanner(void)
{
    // Without a terminal the lettering is noise in a log: the version line
    // stays. A quiet run shows neither.
    if (Gui_IsQuiet())
        return;
    const char *eol = Gui_LineEnd();
    // The lettering is printed only with a terminal, but the version and platform line that
    // follows appears in every run that is not quiet.
    if (Gui_HasTerminal())
        for (const char *line : Banner) {
            fputs(line, stdout);
            fputs(eol, stdout);
        }
    fputs(VERSION, stdout);
    fputs(" for ", stdout);
    fputs(Platform, stdout);
    fputs(eol, stdout);
    if (Gui_HasTerminal()) {
        fputs(eol, stdout);
        fputs(eol, stdout);
    }
    // Flushes what was printed here so that it shows before the screen setup continues.
    Refresh();
}

void PrintUsage(const char *program)
{
    const char *eol = Gui_LineEnd();
    // Goes to standard error with the screen's own line ending, unlike --help, which writes to
    // standard output with '\n'.
    fprintf(stderr, "A World Wide Web Mirroring and Mapping Tool%sUsage:%s  %s [<environment_file> ...]%s", eol, eol,
            program, eol);
}

void PrintHelp(const char *program)
{
    printf("A World Wide Web Mirroring and Mapping Tool\n"
           "Usage: %s [option ...] [environment_file | URL ...]\n"
           "\n"
           "Environment files are read after those found in /etc, $ETC, $HOME and the\n"
           "current directory. A URL (with a scheme and \"//\") is queued at depth 1,\n"
           "and then nothing is asked at start; without a \"localpath\" line the copy goes\n"
           "to the current directory.\n"
           "\n"
           "  -q, --quiet   show only the documents that failed, and the summary\n"
           "      --help    show this text and exit\n"
           "      --version show the version and exit\n"
           "\n"
           "See ravelstan(1) for the keywords of environment files and the key commands.\n",
           program);
}

// The options, read before anything is shown or written. Returns -1 to go on,
// otherwise the exit status; *usage is set for the old -h form, which is
// answered after the banner as it always was.
int ReadOptions(int argc, char **argv, bool *usage)
{
    // Arguments are scanned in order and the first decisive option wins. Arguments without a
    // leading '-' (environment files and URLs) are left for ArgsInit.
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-')
            continue;
        // Only the first two characters are compared, ignoring case, so "-h", "-H" and "-help" all
        // match. "--help" starts with "--" and goes on to the check below.
        if (strncasecmp(arg, "-h", 2) == 0) {
            *usage = true;
            return -1;
        }
        if (strcmp(arg, "--version") == 0) {
            printf("%s\n", VERSION);
            return 0;
        }
        if (strcmp(arg, "--help") == 0) {
            PrintHelp(argv[0]);
            return 0;
        }
        // Quiet mode is set and the scan continues, so "-q --version" still prints the version and
        // exits 0.
        if (strcmp(arg, "-q") == 0 || strcmp(arg, "--quiet") == 0) {
            Gui_SetQuiet(1);
            continue;
        }
        fprintf(stderr, "%s: unknown option '%s' (see %s --help)\n", argv[0], Gui_Printable(arg).c_str(),
                argv[0]);
        // An unknown option ends the run before anything is initialised or shown.
        return 255;
    }
    return -1;
}

// Each starting URL that was not queued, with the reason.
void PrintStartFailure(void)
{
    const char *eol = Gui_LineEnd();
    fputs("ERROR: Unable to start ", stderr);
    fputs(VERSION, stderr);
    fputs(eol, stderr);
    // Filled by NoteStartResult. It stays empty when no starting URL was given at all, which is
    // why that case gets its own line.
    const std::vector<std::string> &refusals = StartRefusals();
    if (refusals.empty()) {
        fputs("  No starting URL: name one on the command line, in an \"add\" line or at the prompt.", stderr);
        fputs(eol, stderr);
    }
    for (const std::string &line : refusals) {
        fputs("  ", stderr);
        fputs(line.c_str(), stderr);
        fputs(eol, stderr);
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool usage = false;
    // 0 or 255 means an option already answered; -1 means the run goes ahead.
    int status = ReadOptions(argc, argv, &usage);
    if (status >= 0)
        return status;

    PlatformOpen();
    DstrInit();
    Dstrsize(STR_LINE, 8192);
    Gui_InitScreen();
    PrintBanner();

    if (usage) {
        PrintUsage(argv[0]);
        Gui_EndScreen();
        // Returning -1 from main gives exit status 255 on POSIX systems.
        return -1;
    }

    Signals(SignalCatch);
    NetInit();
    Gstats_init(-1);
    Settings.Interactive = ArgsInit(argc, argv);
    // A URL given on the command line is the start: nothing is asked.
    int interactive = Settings.Interactive && ArgumentURLs == 0;
    CheckSignals();
    // Configuration errors are reported before any prompt, log or file is opened.
    if (ConfigErrors > 0) {
        // Nothing has been written yet; the run does not start.
        fprintf(stderr, "ERROR: %d value%s in the configuration to correct; nothing was retrieved.%s",
                ConfigErrors, ConfigErrors == 1 ? "" : "s", Gui_LineEnd());
        Gui_EndScreen();
        return -1;
    }
    if (interactive)
        Gui_Configure(STR_START);
    CheckSignals();
    Gui_ClearScreen();
    // PostArgs may end the program through Abort when the user address is unusable. Otherwise it
    // opens the logs and queues the insert list.
    PostArgs(interactive);
    CheckSignals();
    Gstats_init(8);

    if (interactive)
        NoteStartResult(Dstrval(STR_START), AddURL(Dstrval(STR_START), LINK_HTML, STR_STARTRESULT, 1));

    // The crawl starts only if the hypertext queue holds a record; otherwise every start was
    // refused.
    if (Html != nullptr) {
        InitRestrictions();
        ProcessURL();
        CheckSignals();
        Gui_EndRun();
        // Teardown runs in roughly the reverse order of setup, ending with the platform.
        ArgsClose();
        NetClose();
        Gui_EndScreen();
        DstrClose();
        PlatformClose();
        return 0;
    }

    PrintStartFailure();
    Abort(-1);
}
