// Files of the mirror, written without following links out of it.
#include "ravelstan/storage/mirrorfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>
#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

#include "core/dstr.h"
#include "core/paths.h"
#include "ravelstan/control/config.h"
#include "ravelstan/storage/naming.h"

namespace {

// The document being written, removed should the program end meanwhile.
MirrorFile *Pending = nullptr;

void RemovePending(void)
{
    if (Pending && Pending->dir >= 0 && !Pending->temp.empty())
        unlinkat(Pending->dir, Pending->temp.c_str(), 0);
}

std::string Quoted(const std::string &path) { return "\"" + path + "\""; }

// The local directory without a trailing '/' ("/" stays).
std::string Root(void)
{
    std::string root = Dstrval(STR_LOCALPATH);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// Why a component that could not be entered or replaced is refused.
std::string Refusal(int dir, const std::string &name, const std::string &path, int error, bool wantDir)
{
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return Quoted(path) + " is a symbolic link: not followed";
        if (wantDir && !S_ISDIR(st.st_mode))
            return Quoted(path) + " is not a directory";
        if (!wantDir && !S_ISREG(st.st_mode))
            return Quoted(path) + " is not a regular file: not replaced";
    }
    return Quoted(path) + ": " + strerror(error);
}

// The directory holding path, entered one component at a time below the
// local directory and made where missing; last receives the file's name.
int OpenDirOf(const char *path, std::string &last, std::string &why)
{
    std::string root = Root();
    if (root.empty() || !path || !IsInsideLocalPath(path)) {
        why = Quoted(path ? path : "") + " is not inside the local directory";
        return -1;
    }
    // The local directory itself is the user's to choose, links and all.
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 && errno == ENOENT && MkDirs((root + "/").c_str()) == 0)
        dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        why = Quoted(root) + ": " + strerror(errno);
        return -1;
    }
    std::vector<std::string> parts;
    for (const char *p = path + root.size(); *p;) {
        size_t n = strcspn(p, "/");
        if (n > 0)
            parts.emplace_back(p, n);
        p += n + (p[n] ? 1 : 0);
    }
    if (parts.empty()) {
        close(dir);
        why = Quoted(path) + " names no file";
        return -1;
    }
    last = parts.back();
    parts.pop_back();
    if (parts.empty())
        return dir;
#ifdef SYS_openat2
    // Usually the directories are there and plain: the kernel walks them at
    // once, refusing any link on the way. Anything else (a directory to make,
    // a link to name, a kernel without openat2) takes the walk below.
    {
        std::string below = parts[0];
        for (size_t i = 1; i < parts.size(); i++)
            below += "/" + parts[i];
        struct open_how how = {};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        int whole = (int)syscall(SYS_openat2, dir, below.c_str(), &how, sizeof how);
        if (whole >= 0) {
            close(dir);
            return whole;
        }
    }
#endif
    std::string sofar = root;
    for (const std::string &part : parts) {
        sofar += "/" + part;
        int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST) {
                why = "cannot make the directory " + Quoted(sofar) + ": " + strerror(errno);
                close(dir);
                return -1;
            }
            next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            why = Refusal(dir, part, sofar, errno, true);
            close(dir);
            return -1;
        }
        close(dir);
        dir = next;
    }
    return dir;
}

// A file there may be replaced only when it is a regular file.
bool Replaceable(int dir, const std::string &name, const char *path, std::string &why)
{
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        why = Quoted(path) + ": " + strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode))
        return true;
    why = Refusal(dir, name, path, EINVAL, false);
    return false;
}

// A name no document of the mirror can have: mapped names never hold '~'.
std::string TempName(unsigned attempt)
{
    static unsigned long serial = 0;
    static const unsigned long pid = (unsigned long)getpid();
    unsigned long n = (pid << 20) ^ (unsigned long)time(nullptr) ^ (++serial * 7919) ^ attempt;
    std::string name = ".~rvln";
    for (int i = 0; i < 8; i++, n /= 36)
        name += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
    return name;
}

} // namespace

bool InMirror(const char *path)
{
    return Dstrlen(STR_LOCALPATH) > 0 && path && IsInsideLocalPath(path);
}

int MirrorOpen(const char *path, MirrorFile &file, std::string &why)
{
    MirrorDiscard(file);
    std::string name;
    int dir = OpenDirOf(path, name, why);
    if (dir < 0)
        return -1;
    if (!Replaceable(dir, name, path, why)) {
        close(dir);
        return -1;
    }
    int fd = -1;
    std::string temp;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; attempt++) {
        temp = TempName(attempt);
        fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    FILE *stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    // A buffer of its own spares the library's look at the file to size
    // one, and most documents go out in one write.
    if (stream) {
        const size_t size = 1 << 16;
        if (!file.buffer)
            file.buffer.reset(new char[size]);
        setvbuf(stream, file.buffer.get(), _IOFBF, size);
    }
    if (!stream) {
        why = Quoted(path) + ": " + strerror(errno);
        if (fd >= 0) {
            close(fd);
            unlinkat(dir, temp.c_str(), 0);
        }
        close(dir);
        return -1;
    }
    static bool hooked = false;
    if (!hooked)
        hooked = atexit(RemovePending) == 0;
    file.dir = dir;
    file.stream = stream;
    file.temp = temp;
    file.name = name;
    file.path = path;
    Pending = &file;
    return 0;
}

int MirrorCommit(MirrorFile &file, time_t modified)
{
    if (!file.stream)
        return -1;
    bool ok = fflush(file.stream) == 0 && !ferror(file.stream);
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    futimens(fileno(file.stream), times);
    ok = fclose(file.stream) == 0 && ok;
    file.stream = nullptr;
    // renameat replaces a link put in the target's place meanwhile, never
    // what it points to.
    ok = ok && renameat(file.dir, file.temp.c_str(), file.dir, file.name.c_str()) == 0;
    if (ok)
        file.temp.clear();
    MirrorDiscard(file);
    return ok ? 0 : -1;
}

void MirrorDiscard(MirrorFile &file)
{
    if (file.stream) {
        fclose(file.stream);
        file.stream = nullptr;
    }
    if (file.dir >= 0) {
        if (!file.temp.empty())
            unlinkat(file.dir, file.temp.c_str(), 0);
        close(file.dir);
        file.dir = -1;
    }
    file.temp.clear();
    if (Pending == &file)
        Pending = nullptr;
}

FILE *MirrorOpenDirect(const char *path, const char *mode, std::string &why)
{
    std::string name;
    int dir = OpenDirOf(path, name, why);
    if (dir < 0)
        return nullptr;
    if (!Replaceable(dir, name, path, why)) {
        close(dir);
        return nullptr;
    }
    bool append = mode && mode[0] == 'a';
    // Without a reader a FIFO put in the file's place fails to open instead
    // of holding the run.
    int fd = openat(dir, name.c_str(),
                    O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) {
        why = Refusal(dir, name, path, errno, false);
        close(dir);
        return nullptr;
    }
    close(dir);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = Quoted(path) + " is not a regular file: not replaced";
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *stream = fdopen(fd, append ? "a" : "w");
    if (!stream)
        close(fd);
    ForgetLocalFile(path);
    return stream;
}
