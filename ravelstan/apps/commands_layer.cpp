// TEMPORARY stand-in for the application commands, until the real module
// replaces it: slots, the status application's pipe and the description in
// the logs work; templates are never filled or run (CommandExecute,
// CommandRun and CommandFill do nothing).
#include "ravelstan/apps/commands.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"

// Slot templates indexed 1..CMD_SLOTS-1; entry 0 stays unused, and each is kept NUL-terminated at
// CMD_TEMPLATE_MAX characters.
static char FileCommand[CMD_SLOTS][CMD_TEMPLATE_MAX + 1];
static int UseCommand[CMD_SLOTS];
static int UseCommandPattern;
static int UseCommandPatternAll;
static FILE *CommandPipe;

void CommandInit(void)
{
    // Reinitialising closes a running status application with pclose alone, so it gets no "END"
    // line here.
    if (CommandPipe) {
        pclose(CommandPipe);
        CommandPipe = nullptr;
    }
    memset(FileCommand, 0, sizeof FileCommand);
    memset(UseCommand, 0, sizeof UseCommand);
    UseCommandPattern = UseCommandPatternAll = 0;
    FreeName(MAP_CMDPATTERN);
}

void CommandSetType(int slot, const char *templ)
{
    if (slot < 1 || slot >= CMD_SLOTS)
        return;
    char *s = FileCommand[slot];
    // A longer template is cut to CMD_TEMPLATE_MAX characters; a null template becomes empty and
    // so disables the slot.
    snprintf(s, CMD_TEMPLATE_MAX + 1, "%s", templ ? templ : "");
    // Turning "%f" into "% " keeps slot templates from asking for a temporary copy of the
    // response.
    for (char *p = s; *p; p++)
        if (p[0] == '%' && (p[1] == 'f' || p[1] == 'F'))
            p[1] = ' ';
    // Enabled only when the template is non-empty, is not none or "none" in any letter case, and a
    // local path is configured.
    UseCommand[slot] = s[0] && strcasecmp(s, "none") && strcasecmp(s, "\"none\"") &&
                       Dstrlen(STR_LOCALPATH) > 0;
}

void CommandSetString(int kind, const char *pattern, const char *templ)
{
    int table = kind == CMD_RETRIEVED ? MAP_CMDPATTERN : kind == CMD_FOUND ? MAP_CMDURL : -1;
    if (table < 0 || !pattern || !templ)
        return;
    // A "none" template is first inserted and then removed, so it clears an earlier entry for the
    // same pattern.
    InsertName(table, pattern, templ, 1);
    if (!strcasecmp(templ, "none"))
        DeleteName(table, pattern);
    char key[NAME_BUFSIZE], value[NAME_BUFSIZE];
    int type;
    // The table's flag is set from whether any entry remains at index 0, so deleting the last
    // pattern turns it off.
    int any = GetName(0, table, key, value, &type) != 0;
    (kind == CMD_RETRIEVED ? UseCommandPattern : UseCommandPatternAll) = any;
}

void CommandSendPipe(const char *event, const char *text, long number)
{
    if (!CommandPipe)
        return;
    int rc;
    if (text) {
        size_t n = strlen(text);
        // A text already ending in a newline gets none added: "INDEX " with "x" gives "INDEX x\n",
        // and "END" with "" gives "END\n".
        rc = fprintf(CommandPipe, "%s%s%s", event, text, n && text[n - 1] == '\n' ? "" : "\n");
    } else {
        rc = fprintf(CommandPipe, "%s%ld\n", event, number);
    }
    if (rc >= 0)
        rc = fflush(CommandPipe);
    // fprintf and fflush both return a negative value on failure, so a closed reader drops the
    // pipe and is reported once.
    if (rc < 0) {
        pclose(CommandPipe);
        CommandPipe = nullptr;
        Log(LOG_BOTH, "<br><font color=RED>Warning: status application has ended.</font><br>\n");
    }
}

void CommandPostInit(void)
{
    if (!UseCommand[CMD_PIPE])
        return;
    // A status application that ends early must give a failed write, not
    // end this program.
    signal(SIGPIPE, SIG_IGN);
    // The pipe opens only if the slot passed the checks in CommandSetType, and its first line is
    // the INDEX event.
    CommandPipe = popen(FileCommand[CMD_PIPE], "w");
    if (CommandPipe)
        CommandSendPipe("INDEX ", INDEX, 0);
    else
        Log(LOG_BOTH, "<P>Error opening application: %s\n", FileCommand[CMD_PIPE]);
}

static void DumpTable(int table, const char *title)
{
    char key[NAME_BUFSIZE], value[NAME_BUFSIZE];
    int type;
    Log(LOG_BOTH, "%s", title);
    // GetName returns zero past the last entry, which ends the listing.
    for (int i = 0; GetName(i, table, key, value, &type); i++)
        Log(LOG_BOTH, "%s \t%s\n", key, value);
    Log(LOG_BOTH, "</pre>\n");
}

void CommandDump(void)
{
    static const char *const items[CMD_SLOTS] = {
        "", "<li>For hyperlinks: <pre>%s</pre>\n", "<li>For images: <pre>%s</pre>\n",
        "<li>For image maps: <pre>%s</pre>\n", "<li>For status information: <pre>%s</pre>\n",
        "<li>For all others: <pre>%s</pre>\n"};
    int any = UseCommandPattern || UseCommandPatternAll;
    for (int slot = 1; slot < CMD_SLOTS; slot++)
        any |= UseCommand[slot];
    if (!any)
        return;
    Log(LOG_BOTH, "<hr>\n<P>Executing the following applications:<ul>\n");
    for (int slot = 1; slot < CMD_SLOTS; slot++) {
        if (!UseCommand[slot])
            continue;
        char line[CMD_TEMPLATE_MAX + 64];
        // The buffer holds a full template plus the longest item text.
        snprintf(line, sizeof line, items[slot], FileCommand[slot]);
        Log(LOG_BOTH, "%s", line);
    }
    if (UseCommandPatternAll)
        DumpTable(MAP_CMDURL, "<li>All URL patterns:<pre>");
    if (UseCommandPattern)
        DumpTable(MAP_CMDPATTERN, "<li>All retrieved URL patterns:<pre>");
    Log(LOG_BOTH, "</ul>\n");
}

// Template filling and running are empty here, so enabled slots and patterns are listed in the
// logs but never executed.
void CommandExecute(URL *, int) {}

void CommandRun(URL *, const char *) {}

int CommandFill(URL *, const char *, char *output, int *flags, char *tempname)
{
    // Each non-null output is cleared, so callers see empty text, no flags and no temporary file
    // name.
    if (output)
        output[0] = '\0';
    if (flags)
        *flags = 0;
    if (tempname)
        tempname[0] = '\0';
    return 0;
}

void CommandClose(void)
{
    if (!CommandPipe)
        return;
    CommandSendPipe("END", "", 0);
    // CommandSendPipe closes the pipe itself when the "END" write fails, so it is checked again
    // here.
    if (CommandPipe)
        pclose(CommandPipe);
    CommandPipe = nullptr;
}
