// HTML scanning: every tag of a saved document, its references queued and
// rewritten to local names.
#pragma once

#include <cstdio>

struct URL;

// Called right after a '<' was read from url's response: reads the rest of
// the tag, queues its references, writes the tag (rewritten) to file (none
// when nothing is stored). Returns the characters taken from the response;
// flag becomes 1 when the tag carried a reference.
int ProcessToken(URL *url, FILE *file, int *flag);
