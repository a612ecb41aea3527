// Image maps: recognising map anchors, finding the map file behind a map
// program URL, converting retrieved maps between the CERN and NCSA forms.
#pragma once

#include <cstdio>

struct URL;

// Settings.MapType values.
enum { MAPTYPE_NCSA = 1, MAPTYPE_CERN = 2 };

// Numbered strings of the map code.
enum {
    STR_MAPREAD = 29,    // pieces of a map body or document being read
    STR_MAPLINE = 34,    // the map line being rewritten
    STR_MAPTARGET = 35   // new text of a map entry's target
};

// 1 when the anchor just read from the HTML document url encloses an ismap
// image.
int IsImageMap(URL *url);
// 1 when the map file behind the map program URL was found (the record now
// describes it), 0 otherwise (record unchanged).
int QueryMapFile(URL *url);
// Processes a retrieved map body and writes it to file (none when nothing is
// stored). Returns 0.
int ProcessMap(URL *url, FILE *file);

// Convert the map line held in numbered string key in place; return its
// buffer.
char *Cern2Ncsa(int key);
char *Ncsa2Cern(int key);

// Square root of x; the negative of Sqrt(-x) for x below 0.
double Sqrt(double x);

// Words are maximal runs of characters that are not white space.
int CountArg(const char *text);
// String result becomes the n-th word (from 0) of string key; returns its
// buffer (empty when there is no such word).
char *GetArg(int n, int key, int result);
// Replaces the n-th word of string key by text, keeping the white space
// around it; returns the buffer of key.
char *RepArg(int n, int key, const char *text);
// 1 when the first character after the first word and its white space is '('.
int IsCern(const char *line);
// 1 for a blank line or one whose first character that is not white space is '#'.
int IsComment(const char *line);
