// Emptying and setting working strings at a cost that follows their length,
// not their capacity: one long tag must not slow down every later one.
#pragma once

#include "core/dstr.h"

inline void TextClear(int key)
{
    Dstrcut(key, 0, Dstrlen(key));
}

inline void TextSet(int key, const char *text)
{
    TextClear(key);
    Dstrcat(key, text);
}
