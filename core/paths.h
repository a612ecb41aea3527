// Slash-separated path routines of the mirroring program.
#pragma once

#include <string>
#include <string_view>

// Replaces every '\\' and '/' in text by c. Returns 0.
int FlipSlashes(char *text, int c);
// Creates the directories a file path needs (nothing when no local directory
// is set). Returns 0, or -1 when a directory could not be made.
int MkDirs(const char *path);
// Normalises "." and ".." segments of the numbered string key in place.
int PathAbsolute(int key);
// The same on a text of its own.
std::string PathAbsoluteText(std::string_view path);
// The relative reference from file base to file target, as the text of
// numbered string 21.
char *PathRelative(char *target, char *base);
// The same reference as a text, the callers' texts left as they are.
std::string PathRelativeText(std::string_view target, std::string_view base);
// A local path as tables of a whole run keep it: below root (the local
// path when the table began), the part from the '/' after root on, which
// every file of the mirror shares; any other path whole, behind a NUL.
// spare holds the text when it is not a part of path.
std::string_view RootedKey(std::string_view path, const std::string &root, std::string &spare);
// The path a key stands for.
std::string RootedPath(std::string_view key, const std::string &root);
