// The status application: started at run preparation, fed one event line at a
// time through a pipe to its standard input, sent "END" at close.
#include "ravelstan/apps/slots.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ravelstan/control/config.h"
#include "ravelstan/logs/logs.h"

static FILE *CommandPipe;
static pid_t PipeOwner;  // the process that started the application

// Writes one line; a reader that has gone gives EPIPE here instead of a
// SIGPIPE that would end the program. SIGPIPE is ignored only meanwhile, so
// that commands started later do not inherit the ignored signal.
static bool WriteLine(const std::string &line)
{
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old);
    bool ok = fwrite(line.data(), 1, line.size(), CommandPipe) == line.size() &&
              fflush(CommandPipe) == 0;
    sigaction(SIGPIPE, &old, nullptr);
    return ok;
}

void CommandSendPipe(const char *event, const char *text, long number)
{
    if (!CommandPipe || !event)
        return;
    std::string line = event;
    if (text) {
        std::string t = text;
        // One event, one line: a line break inside the text (a URL or header
        // from a server) must not read as further events.
        size_t end = t.size();
        if (end && t[end - 1] == '\n')
            end--;
        for (size_t i = 0; i < end; i++)
            if (t[i] == '\n')
                t[i] = ' ';
        line += t;
        if (t.empty() || t.back() != '\n')
            line += '\n';
    } else {
        line += std::to_string(number) + "\n";
    }
    if (!WriteLine(line)) {
        pclose(CommandPipe);
        CommandPipe = nullptr;
        Log(LOG_BOTH, "<br><font color=RED>Warning: status application has ended.</font><br>\n");
    }
}

// An abort leaves through exit() without CommandClose: the application still
// gets its "END" there.
static void CloseAtExit(void)
{
    if (CommandPipe && getpid() == PipeOwner)
        CommandClose();
}

void CommandPostInit(void)
{
    static bool hooked = false;
    if (!UseCommand[CMD_PIPE] || CommandPipe)
        return;
    // Close-on-exec: document commands must not hold the application's input
    // open, or it would never see its end.
    CommandPipe = popen(FileCommand[CMD_PIPE], "we");
    if (!CommandPipe) {
        Log(LOG_BOTH, "<P>Error opening application: %s\n", FileCommand[CMD_PIPE]);
        return;
    }
    PipeOwner = getpid();
    if (!hooked) {
        atexit(CloseAtExit);
        hooked = true;
    }
    CommandSendPipe("INDEX ", INDEX, 0);
}

void CommandClose(void)
{
    if (!CommandPipe)
        return;
    CommandSendPipe("END", "", 0);
    if (CommandPipe)
        pclose(CommandPipe);
    CommandPipe = nullptr;
}

int CommandPipeRunning(void)
{
    return CommandPipe != nullptr;
}
