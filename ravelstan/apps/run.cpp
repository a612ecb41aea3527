// Running a filled command through the shell, with the temporary copy of the
// response that "%f" and "%F" ask for.
#include "ravelstan/apps/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/storage/naming.h"

static constexpr int K_CMDURLLINE = 33;

// Copies the whole response (header and body as received) into the file
// CommandFill made, leaving the response where it was.
static bool WriteCopy(URL *url, const char *name, bool urlline)
{
    // The name was made by mkstemp: never follow a link put in its place.
    int fd = open(name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    FILE *copy = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!copy) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    bool ok = true;
    if (urlline)
        ok = fprintf(copy, "%s\n", ExpandURL(url, K_CMDURLLINE)) >= 0;
    long position = ftell(url->Stream);
    if (fseek(url->Stream, 0, SEEK_SET) == 0) {
        char buf[8192];
        size_t n;
        while (ok && (n = fread(buf, 1, sizeof buf, url->Stream)) > 0)
            ok = fwrite(buf, 1, n, copy) == n;
    }
    if (position >= 0)
        fseek(url->Stream, position, SEEK_SET);
    if (fclose(copy) != 0)
        ok = false;
    return ok;
}

void CommandRun(URL *url, const char *templ)
{
    if (!url || !templ)
        return;
    char command[CMD_TEXT_MAX + 2];
    char tempname[256];
    int flags = 0;
    CommandFill(url, templ, command, &flags, tempname);

    errno = 0;
    if (tempname[0] && (flags & CMD_FLAG_COPY) && url->Stream &&
        !WriteCopy(url, tempname, flags & CMD_FLAG_URLLINE)) {
        Log(LOG_BOTH, "<BR><B>Error: Cannot open temporary file [%s]: %s.</B>", tempname,
            errno ? strerror(errno) : "not written whole");
        unlink(tempname);
        tempname[0] = '\0';
    }
    if (tempname[0] && !url->Stream) {
        unlink(tempname);
        tempname[0] = '\0';
    }

    // A cut command could do something else than the template says.
    if (flags & CMD_FLAG_CUT)
        Log(LOG_BOTH, "<BR><B>Error: Command [%s] too long; not run.</B>", templ);
    else if (flags & CMD_FLAG_UNSAFE)
        Log(LOG_BOTH, "<BR><B>Error: Command [%s] not run: a value cannot be quoted there.</B>",
            templ);
    else if (!(flags & CMD_FLAG_NOTYPE) && command[0]) {
        fflush(nullptr);  // the command sees the logs and output written so far
        if (system(command) == -1)
            Log(LOG_BOTH, "<BR><B>Error: System command [%s] failed.</B>", command);
        // Whatever the command did to the mirror, Access looks again.
        ForgetLocalFiles();
    }

    if (tempname[0])
        unlink(tempname);
}
