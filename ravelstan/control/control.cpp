#include "ravelstan/control/control.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "ravelstan/logs/logs.h"
#include "ravelstan/net/net.h"
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/ui/input.h"
#include "ravelstan/ui/screen.h"

int Running = 0;
const char *Platform = "Solaris";

namespace {

volatile sig_atomic_t Caught = 0;
bool Aborting = false;

} // namespace

int Signals(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler ? handler : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read or wait returns early so that the run
    // reaches a safe point and ends there.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return 0;
}

void SignalCatch(int sig)
{
    // A second signal before the run got to a safe point: leave at once.
    if (Caught != 0)
        _exit(sig);
    Caught = sig;
}

int SignalPending(void)
{
    return Caught;
}

void CheckSignals(void)
{
    if (Caught != 0)
        Abort(Caught);
}

void Abort(int status)
{
    // A failure while closing down must not come back here.
    if (Aborting)
        exit(status);
    Aborting = true;
    Signals(nullptr);
    Log(LOG_BOTH, "<br><b>Aborting.</b>");
    Gui_EndRun();
    LogsClose();
    NetClose();
    BodyStreamsClose();
    Gui_EndScreen();
    PlatformClose();
    exit(status);
}

int IsPaused(void)
{
    return 0;
}

unsigned long RunStops = 0;

static int Stopped(void)
{
    RunStops++;
    return 0;
}

int IsRunning(void)
{
    CheckSignals();
    if (IsRestrictedTime())
        return Stopped();
    Gui_Keycheck();
    CheckSignals();
    if (Running == 1)
        return Stopped();
    if (Running == 2) {
        Running = 0;
        return Stopped();
    }
    return 1;
}

void PlatformOpen(void)
{
}

void PlatformClose(void)
{
}
