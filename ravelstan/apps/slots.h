// State shared by the application-command files: the template slots and the
// flags of the two pattern tables.
#pragma once

#include "ravelstan/apps/commands.h"

extern char FileCommand[CMD_SLOTS][CMD_TEMPLATE_MAX + 1];
extern int UseCommand[CMD_SLOTS];
extern int UseCommandPattern;     // table 9 has an element
extern int UseCommandPatternAll;  // table 10 has an element
