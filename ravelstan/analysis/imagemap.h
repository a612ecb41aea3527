// Image maps: recognising map anchors, finding the map file behind a map
// program URL, converting retrieved maps.
#pragma once

#include <cstdio>

struct URL;

// 1 when the anchor just read from the HTML document url encloses an ismap
// image.
int IsImageMap(URL *url);
// 1 when the map file behind the map program URL was found (the record now
// describes it), 0 otherwise (record unchanged).
int QueryMapFile(URL *url);
// Processes a retrieved map body and writes it to file (none when nothing is
// stored). Returns 0.
int ProcessMap(URL *url, FILE *file);
