// ravelstan: entry point and run sequence.
#include <cstdio>
#include <cstring>
#include <strings.h>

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
    for (const char *line : Banner) {
        fputs(line, stdout);
        fputs("\n\r", stdout);
    }
    fputs(VERSION, stdout);
    fputs(" for ", stdout);
    fputs(Platform, stdout);
    fputs("\n\r", stdout);
    fputs("\n\r", stdout);
    fputs("\n\r", stdout);
    Refresh();
}

void PrintUsage(const char *program)
{
    fputs("A World Wide Web Mirroring and Mapping Tool\n\r", stderr);
    fputs("Usage:\n\r  ", stderr);
    fputs(program, stderr);
    fputs(" [<environment_file> ...]\n\r", stderr);
}

void PrintStartFailure(int result)
{
    static constexpr const char *Restricted = "\tStarting URL outside desired restrictions.";
    static constexpr const char *Exists = "\tFile already exists.";
    static constexpr const char *Invalid = "\tNo/invalid starting URL.";
    static constexpr const char *Contact = "\tUnable to contact initial host.";

    fputs("ERROR: Unable to start ", stderr);
    fputs(VERSION, stderr);
    fputs("\n\r", stderr);
    fputs("  Possible reasons:", stderr);
    fputs("\n\r", stderr);
    const char *lines[4] = {};
    switch (result) {
    case 0: lines[0] = Restricted; lines[1] = Contact; break;
    case 2: lines[0] = Exists; break;
    case 5: lines[0] = Invalid; break;
    default: lines[0] = Restricted; lines[1] = Exists; lines[2] = Invalid; lines[3] = Contact; break;
    }
    for (const char *line : lines) {
        if (line) {
            fputs(line, stderr);
            fputs("\n\r", stderr);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    PlatformOpen();
    DstrInit();
    Dstrsize(STR_LINE, 8192);
    Gui_InitScreen();
    PrintBanner();

    if (argc > 1 && strncasecmp(argv[1], "-h", 2) == 0) {
        PrintUsage(argv[0]);
        Gui_EndScreen();
        return -1;
    }

    Signals(SignalCatch);
    NetInit();
    Gstats_init(-1);
    Settings.Interactive = ArgsInit(argc, argv);
    int interactive = Settings.Interactive;
    CheckSignals();
    if (interactive)
        Gui_Configure(STR_START);
    CheckSignals();
    Gui_ClearScreen();
    PostArgs(interactive);
    CheckSignals();
    Gstats_init(8);

    int result = -1;
    if (interactive)
        result = AddURL(Dstrval(STR_START), LINK_HTML, STR_STARTRESULT, 1);

    if (Html != nullptr) {
        InitRestrictions();
        ProcessURL();
        CheckSignals();
        ArgsClose();
        NetClose();
        Gui_EndScreen();
        DstrClose();
        PlatformClose();
        return 0;
    }

    PrintStartFailure(result);
    Abort(-1);
}
