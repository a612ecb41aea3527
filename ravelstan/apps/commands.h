// Application commands: templates per document kind and per URL pattern, and
// the status application fed with event lines through a pipe.
#pragma once

struct URL;

// Template slots.
enum {
    CMD_HTML = 1,     // "Command_html"
    CMD_IMAGE = 2,    // "Command_image"
    CMD_MAP = 3,      // "Command_map"
    CMD_PIPE = 4,     // "Command_pipe", the status application
    CMD_DEFAULT = 5,  // "Command_default"
    CMD_SLOTS = 6
};

// Event kinds of CommandExecute besides the slots 1..5.
enum {
    CMD_RETRIEVED = 7,  // every URL retrieved: pattern table 9
    CMD_FOUND = 8       // every URL found: pattern table 10
};

constexpr int CMD_TEMPLATE_MAX = 512;  // characters of a slot template
constexpr int CMD_TEXT_MAX = 1022;     // characters of a filled command

// Flags of CommandFill.
enum {
    CMD_FLAG_COPY = 1,     // "%f" or "%F": a temporary copy of the response is wanted
    CMD_FLAG_URLLINE = 2,  // "%F": the copy begins with the URL line
    CMD_FLAG_CUT = 4,      // the text would pass CMD_TEXT_MAX and was cut: not to be run
    CMD_FLAG_NOTYPE = 8,   // "%c" without a content type ended the text: not to be run
    CMD_FLAG_UNSAFE = 16   // a value stands where it cannot be quoted safely: not to be run
};

void CommandInit(void);
void CommandSetType(int slot, const char *templ);
void CommandSetString(int kind, const char *pattern, const char *templ);
void CommandPostInit(void);
void CommandDump(void);
void CommandExecute(URL *url, int kind);
void CommandRun(URL *url, const char *templ);
// Fills templ for url into output (CMD_TEXT_MAX + 2 bytes); flags get the
// CMD_FLAG_* bits; tempname (at least 256 bytes) receives the name of the
// temporary file made for "%f"/"%F", or "" (the caller removes the file).
// Every substituted value is quoted for the shell context it stands in.
// Returns the text's length.
int CommandFill(URL *url, const char *templ, char *output, int *flags, char *tempname);
// Sends "event text\n" (or "event number\n" when text is null) to the status
// application.
void CommandSendPipe(const char *event, const char *text, long number);
void CommandClose(void);
// 1 while the status application's pipe is open.
int CommandPipeRunning(void);
