// Path routines of the mirroring program: slashes, directory creation,
// normalisation and relative references between local files.
#include "core/paths.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/ui/screen.h"

namespace {

constexpr int KEY_LOCALPATH = 2;
constexpr int KEY_RELATIVE = 21;

int Lower(int c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

}  // namespace

int FlipSlashes(char *text, int c)
{
    if (!text)
        return 0;
    if (c == '/') {
        // Only the backslashes change: found by the library's search.
        for (char *p = strchr(text, '\\'); p; p = strchr(p + 1, '\\'))
            *p = '/';
        return 0;
    }
    for (char *p = text; *p; p++)
        if (*p == '\\' || *p == '/')
            *p = static_cast<char>(c);
    return 0;
}

int MkDirs(const char *path)
{
    if (Dstrlen(KEY_LOCALPATH) == 0 || !path)
        return 0;
    std::string dir(path);
    // Most documents go into a directory made before.
    size_t last = dir.rfind('/');
    if (last != std::string::npos && last > 0 && access(dir.substr(0, last).c_str(), F_OK) == 0)
        return 0;
    for (size_t i = 1; i < dir.size(); i++) {
        if (dir[i] != '/')
            continue;
        std::string prefix = dir.substr(0, i);
        if (access(prefix.c_str(), F_OK) != 0 && mkdir(prefix.c_str(), 0755) != 0) {
            std::string reason = strerror(errno);
            Gui_DisplayLink(-1, ("  *** Error making directory " + prefix + ": " + reason).c_str());
            Log(LOG_LOCAL, "Error making directory %s: %s<BR>\n", prefix.c_str(), reason.c_str());
            return -1;
        }
    }
    return 0;
}

std::string PathAbsoluteText(std::string_view path)
{
    std::string_view s = path.substr(0, std::min(path.size(), strnlen(path.data(), path.size())));
    // No segment starts with a dot: nothing to resolve (most paths).
    if (s.empty() || (s[0] != '.' && s.find("/.") == std::string_view::npos))
        return std::string(s);
    for (;;) {
        if (s.substr(0, 3) == "/./" || s.substr(0, 2) == "./")
            s.remove_prefix(2);
        else if (s.substr(0, 3) == "../" || s.substr(0, 4) == "/../")
            s.remove_prefix(3);
        else
            break;
    }
    if (s == "/." || s == "/..")
        s = {};

    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = s.find('/', pos + 1);
        if (next == std::string_view::npos)
            next = s.size();
        std::string_view seg = s.substr(pos, next - pos);
        pos = next;
        if (seg == "/.")
            continue;
        // A leading ".." has nothing above it to climb to.
        if (seg == "/.." || seg == "..") {
            size_t cut = out.size() > 1 ? out.rfind('/', out.size() - 2) : std::string::npos;
            if (cut == std::string::npos)
                out.clear();
            else
                out.erase(cut);
            continue;
        }
        out += seg;
    }
    return out;
}

int PathAbsolute(int key)
{
    std::string out = PathAbsoluteText(std::string_view(Dstrval(key), (size_t)Dstrlen(key)));
    Dstrcpy(key, out.c_str());
    return 0;
}

// Both are files: a name that begins with the other's name (a.html and
// a.html_page_2) is its neighbour in the same folder, not inside it.
std::string PathRelativeText(std::string_view target, std::string_view base)
{
    size_t lt = target.size(), lb = base.size();
    size_t diff = 0;
    // The texts mostly share a long front (the local path, the server):
    // equal bytes are passed eight at a time, letter case looked at after.
    for (size_t shorter = lt < lb ? lt : lb; diff + 8 <= shorter; diff += 8) {
        uint64_t a, b;
        memcpy(&a, target.data() + diff, 8);
        memcpy(&b, base.data() + diff, 8);
        if (a != b)
            break;
    }
    while (diff < lt && diff < lb &&
           Lower(static_cast<unsigned char>(target[diff])) == Lower(static_cast<unsigned char>(base[diff])))
        diff++;
    // The common directory ends at the last '/' of target before the difference.
    size_t common = 0;  // characters of target in the common directory
    for (size_t i = diff; i > 0; i--) {
        if (target[i - 1] == '/') {
            common = i;
            break;
        }
    }
    size_t ups = 0;
    for (size_t i = common; i < lb; i++)
        ups += base[i] == '/';
    std::string out;
    out.reserve(3 * ups + (lt - common) + strlen(INDEX));
    for (size_t i = 0; i < ups; i++)
        out += "../";
    out.append(target.data() + common, lt - common);
    if (!out.empty() && out.back() == '/')
        out += INDEX;
    return out;
}

char *PathRelative(char *target, char *base)
{
    Dstrcpy(KEY_RELATIVE, PathRelativeText(target, base).c_str());
    return Dstrval(KEY_RELATIVE);
}

std::string_view RootedKey(std::string_view path, const std::string &root, std::string &spare)
{
    size_t n = root.size();
    if (n > 0 && path.size() > n && path[n] == '/' && memcmp(path.data(), root.data(), n) == 0)
        return path.substr(n);
    spare.assign(1, '\0');
    spare.append(path);
    return spare;
}

std::string RootedPath(std::string_view key, const std::string &root)
{
    if (!key.empty() && key[0] == '\0')
        return std::string(key.substr(1));
    return root + std::string(key);
}
