// Command templates: the slots per document kind, the two URL-pattern tables,
// the choice of the command for an event and the description in the logs.
#include "ravelstan/apps/slots.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"

char FileCommand[CMD_SLOTS][CMD_TEMPLATE_MAX + 1];
int UseCommand[CMD_SLOTS];
int UseCommandPattern;
int UseCommandPatternAll;

// Work string for the URL text looked up in the pattern tables.
static constexpr int K_CMDLOOKUP = 32;

void CommandInit(void)
{
    // A status application still running gets its END before it is forgotten.
    CommandClose();
    memset(FileCommand, 0, sizeof FileCommand);
    memset(UseCommand, 0, sizeof UseCommand);
    UseCommandPattern = UseCommandPatternAll = 0;
    // Both tables, so that a later pattern cannot revive stale ones.
    FreeName(MAP_CMDPATTERN);
    FreeName(MAP_CMDURL);
}

void CommandSetType(int slot, const char *templ)
{
    if (slot < 1 || slot >= CMD_SLOTS)
        return;
    char *s = FileCommand[slot];
    memset(s, 0, CMD_TEMPLATE_MAX + 1);
    UseCommand[slot] = 0;
    // A cut template could mean another command: a longer one is not kept.
    if (!templ || strlen(templ) > (size_t)CMD_TEMPLATE_MAX)
        return;
    strcpy(s, templ);
    // Temporary copies are only for pattern templates.
    for (char *p = s; *p; p++)
        if (p[0] == '%' && (p[1] == 'f' || p[1] == 'F'))
            p[1] = ' ';
    UseCommand[slot] = s[0] && strcasecmp(s, "none") && strcasecmp(s, "\"none\"") &&
                       Dstrlen(STR_LOCALPATH) > 0;
}

void CommandSetString(int kind, const char *pattern, const char *templ)
{
    int table = kind == CMD_RETRIEVED ? MAP_CMDPATTERN : kind == CMD_FOUND ? MAP_CMDURL : -1;
    if (table < 0 || !pattern || !templ || !*pattern)
        return;
    if (strlen(pattern) > (size_t)CMD_TEMPLATE_MAX || strlen(templ) > (size_t)CMD_TEMPLATE_MAX) {
        fprintf(stderr, "Command pattern or template longer than %d characters ignored: %.60s\n",
                CMD_TEMPLATE_MAX, pattern);
        return;
    }
    InsertName(table, pattern, templ, 1);
    if (!strcasecmp(templ, "none"))
        DeleteName(table, pattern);
    char key[NAME_BUFSIZE], value[NAME_BUFSIZE];
    int type;
    int any = GetName(0, table, key, value, &type) != 0;
    (kind == CMD_RETRIEVED ? UseCommandPattern : UseCommandPatternAll) = any;
}

void CommandExecute(URL *url, int kind)
{
    if (!url)
        return;
    if (kind == CMD_FOUND || kind == CMD_RETRIEVED) {
        int table = kind == CMD_FOUND ? MAP_CMDURL : MAP_CMDPATTERN;
        if (!(kind == CMD_FOUND ? UseCommandPatternAll : UseCommandPattern))
            return;
        const char *found = FindNameString(table, ExpandURL(url, K_CMDLOOKUP));
        if (found) {
            std::string templ = found;
            CommandRun(url, templ.c_str());
        }
        return;
    }
    // Slot 4 is the status application, never a per-document command.
    if (kind < 1 || kind >= CMD_SLOTS || kind == CMD_PIPE)
        return;
    if (UseCommand[kind])
        CommandRun(url, FileCommand[kind]);
    else if (UseCommand[CMD_DEFAULT])
        CommandRun(url, FileCommand[CMD_DEFAULT]);
}

static void DumpTable(int table, const char *title)
{
    char key[CMD_TEMPLATE_MAX + 1], value[CMD_TEMPLATE_MAX + 1];
    int type;
    Log(LOG_BOTH, "%s", title);
    for (int i = 0; GetName(i, table, key, value, &type, sizeof key, sizeof value); i++)
        Log(LOG_BOTH, "%s \t%s\n", key, value[0] ? value : key);
    Log(LOG_BOTH, "</pre>\n");
}

void CommandDump(void)
{
    static const char *const what[CMD_SLOTS] = {"", "hyperlinks", "images", "image maps",
                                                "status information", "all others"};
    int any = UseCommandPattern || UseCommandPatternAll;
    for (int slot = 1; slot < CMD_SLOTS; slot++)
        any |= UseCommand[slot];
    if (!any)
        return;
    Log(LOG_BOTH, "<hr>\n<P>Executing the following applications:<ul>\n");
    for (int slot = 1; slot < CMD_SLOTS; slot++)
        if (UseCommand[slot])
            Log(LOG_BOTH, "<li>For %s: <pre>%s</pre>\n", what[slot], FileCommand[slot]);
    if (UseCommandPatternAll)
        DumpTable(MAP_CMDURL, "<li>All URL patterns:<pre>");
    if (UseCommandPattern)
        DumpTable(MAP_CMDPATTERN, "<li>All retrieved URL patterns:<pre>");
    Log(LOG_BOTH, "</ul>\n");
}
