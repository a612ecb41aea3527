// Run preparation: the last step between reading the configuration and
// queuing the starting URL.
#include "ravelstan/control/prepare.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/dstr.h"
#include "core/paths.h"
#include "ravelstan/apps/commands.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/ui/screen.h"

// "." and ".." segments of a relative path. Leading ".." segments stay: they
// climb out of the working directory, and dropping them would put the
// mirror somewhere else than configured.
static std::string NormaliseRelative(const std::string &path)
{
    std::vector<std::string> kept;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        std::string segment = path.substr(start, end == std::string::npos ? end : end - start);
        if (segment == "..") {
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else
                kept.push_back(segment);
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < kept.size(); i++)
        out += (i ? "/" : "") + kept[i];
    // "a/.." is the working directory; empty would turn the mirror off.
    return out.empty() ? "." : out;
}

void PrepareLocalPath(void)
{
    FlipSlashes(Dstrval(STR_LOCALPATH), '/');
    DstrlenFind(STR_LOCALPATH);
    while (Dstrlen(STR_LOCALPATH) >= 2 && Dstrpeek(STR_LOCALPATH, -1) == '/')
        Dstrcut(STR_LOCALPATH, -1, 1);
    if (Dstrlen(STR_LOCALPATH) == 0)
        return;  // logs only
    if (Dstrpeek(STR_LOCALPATH, 0) != '/') {
        std::string relative = NormaliseRelative(Dstrval(STR_LOCALPATH));
        Dstrcpy(STR_LOCALPATH, relative.c_str());
        return;
    }
    PathAbsolute(STR_LOCALPATH);
    // "/.." normalises to nothing: it is the root.
    if (Dstrlen(STR_LOCALPATH) == 0 || !strcmp(Dstrval(STR_LOCALPATH), "/"))
        Dstrcpy(STR_LOCALPATH, "/.");
}

int CheckUserAddress(void)
{
    const char *user = Dstrval(STR_USER);
    if (user[0] && strchr(user, '@'))
        return 1;
    const char *eol = Gui_LineEnd();
    fputs(eol, stderr);
    fputs("Error: 'User' environment variable not set.", stderr);
    fputs(eol, stderr);
    if (user[0]) {
        fputs("The user name should contain an '@'.", stderr);
        fputs(eol, stderr);
        fprintf(stderr, "\"%s\" is not a valid username", Gui_Printable(user).c_str());
        fputs(eol, stderr);
    }
    fputs("  'User' must be set in the configuration file.  Aborting.", stderr);
    fputs(eol, stderr);
    return 0;
}

time_t ComputeStopTime(time_t now, int stoptime, int duration)
{
    time_t stop = 0;
    if (duration != 0)
        stop = now + (time_t)duration * 60;
    if (stoptime >= 1 && stoptime <= 1440) {
        struct tm tmv;
        if (!localtime_r(&now, &tmv))
            return stop;
        tmv.tm_hour = (stoptime / 60) % 24;
        tmv.tm_min = stoptime % 60;
        tmv.tm_sec = 0;
        tmv.tm_isdst = -1;
        time_t at = mktime(&tmv);
        if (at != (time_t)-1 && at <= now) {
            // Tomorrow by the calendar, so the clock still reads the
            // configured time across a daylight-saving change.
            tmv.tm_mday += 1;
            tmv.tm_hour = (stoptime / 60) % 24;
            tmv.tm_min = stoptime % 60;
            tmv.tm_sec = 0;
            tmv.tm_isdst = -1;
            at = mktime(&tmv);
        }
        if (at != (time_t)-1 && (duration == 0 || at < stop))
            stop = at;
    }
    return stop;
}

void PrepareUpdateName(void)
{
    if (strcasecmp(LogGetName(LOG_UPDATE), "true"))
        return;
    std::string name;
    if (Dstrlen(STR_LOCALPATH) > 0) {
        name = Dstrval(STR_LOCALPATH);
        name += "/";
    }
    name += "update.cfg";
    LogSetName(LOG_UPDATE, name.c_str());
}

static std::vector<std::string> Refusals;

void NoteStartResult(const char *url, int result)
{
    // An empty answer is no starting URL at all, said as such.
    if (result == ADD_QUEUED || !*AddURLRefusal() || !url || !*url)
        return;
    Refusals.push_back(Gui_Printable(url) + ": " + Gui_Printable(AddURLRefusal()));
}

const std::vector<std::string> &StartRefusals(void)
{
    return Refusals;
}

void QueueInsertList(void)
{
    const char *lastHeading = nullptr;
    while (InsertRecord *record = PopInsertList()) {
        bool update = record->kind >= LINK_UPDATE_HTML && record->kind <= LINK_UPDATE_MAP;
        // The list as it is queued belongs to the screen, not to plain lines.
        if (Gui_HasScreen()) {
            const char *heading = update ? "Updating URL:" : "Adding URL:";
            if (heading != lastHeading)
                Gui_DisplayLink(-1, heading);
            lastHeading = heading;
            Gui_DisplayLink(record->kind, record->url);
        }
        NoteStartResult(record->url, AddURL(record->url, record->kind, STR_SCRATCH, record->depth));
        FreeInsertRecord(record);
    }
}

int PostArgs(int interactive)
{
    (void)interactive;
    FlipSlashes(Dstrval(STR_ISMAP), '/');
    PrepareLocalPath();
    if (Settings.FatFormat == 0 && !IsLongFS(Dstrval(STR_LOCALPATH)))
        Settings.FatFormat = 3;
    if (Settings.Sleep < 0)
        Settings.Sleep = 0;
    if (!CheckUserAddress())
        Abort(-1);
    Settings.StopTime = ComputeStopTime(time(nullptr), RestStopTime, RestDuration);
    PrepareUpdateName();
    LogsOpen();
    InitName();
    CommandPostInit();
    QueueInsertList();
    return 0;
}
