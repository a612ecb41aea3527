// Files of the mirror, written without following links out of it. Below the
// local directory every path component is entered only when it is a real
// directory (made when missing), never through a symbolic link, and a file
// is replaced only when it is a regular file: a link or a FIFO planted in the
// tree cannot lead a write elsewhere or hold the run. A document is written
// under a temporary name beside its target and takes the target's name only
// when it is complete, so the previous copy survives anything that stops it.
#pragma once

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

struct MirrorFile;
void MirrorDiscard(MirrorFile &file);

struct MirrorFile {
    MirrorFile() = default;
    MirrorFile(const MirrorFile &) = delete;
    MirrorFile &operator=(const MirrorFile &) = delete;
    ~MirrorFile() { MirrorDiscard(*this); }

    int dir = -1;                // the target's directory
    FILE *stream = nullptr;      // the temporary file being written
    std::string temp;            // its name in dir
    std::string name;            // the target's name in dir
    std::string path;            // the target's whole path
    std::unique_ptr<char[]> buffer;  // the stream's
};

// Opens a temporary file beside path (which must lie inside the local
// directory), making the directories it needs. Returns 0, or -1 with the
// reason in why.
int MirrorOpen(const char *path, MirrorFile &file, std::string &why);
// Gives the complete file its modification time and the target's name.
// Returns 0, or -1 (the temporary file removed, the target as it was) when
// it could not be written in full.
int MirrorCommit(MirrorFile &file, time_t modified);
// Removes the temporary file; the target stays as it was.
void MirrorDiscard(MirrorFile &file);
// Opens a file inside the local directory in place, mode "w" or "a", with
// the same care for links, directories and file types; nullptr with why.
FILE *MirrorOpenDirect(const char *path, const char *mode, std::string &why);
// Whether path lies below the local directory (where the care applies).
bool InMirror(const char *path);
