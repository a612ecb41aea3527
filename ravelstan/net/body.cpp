// The stream a response is copied into: kept in memory, so that the many
// small reads, seeks and look-aheads of the scanner cost no system call; a
// body past BODY_MEMORY_MAX goes on in a temporary file.
#include "ravelstan/net/net.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unistd.h>

namespace {

constexpr size_t BODY_MEMORY_MAX = 8u << 20;
// The memory of a closed body, up to this much, serves the next one.
constexpr size_t BODY_KEEP_MAX = 1u << 20;
std::string Spare;
// The streams open now, so that an abort can close them.
std::unordered_map<void *, FILE *> Open;

struct Body {
    std::string data;   // the bytes, while in memory
    int spill = -1;     // the temporary file, once the body outgrew memory
    off64_t size = 0;
    off64_t pos = 0;
};

// The bytes of data move to a temporary file; false when none can be made.
bool Spill(Body *b)
{
    FILE *f = tmpfile();
    if (!f)
        return false;
    int fd = dup(fileno(f));
    fclose(f);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < b->data.size()) {
        ssize_t n = pwrite(fd, b->data.data() + done, b->data.size() - done, (off_t)done);
        if (n <= 0 && errno != EINTR) {
            close(fd);
            return false;
        }
        if (n > 0)
            done += (size_t)n;
    }
    b->spill = fd;
    std::string().swap(b->data);
    return true;
}

ssize_t BodyRead(void *cookie, char *buf, size_t n)
{
    Body *b = static_cast<Body *>(cookie);
    if (b->pos >= b->size)
        return 0;
    if ((off64_t)n > b->size - b->pos)
        n = (size_t)(b->size - b->pos);
    if (b->spill >= 0) {
        ssize_t got = pread(b->spill, buf, n, (off_t)b->pos);
        if (got > 0)
            b->pos += got;
        return got < 0 ? -1 : got;
    }
    memcpy(buf, b->data.data() + b->pos, n);
    b->pos += (off64_t)n;
    return (ssize_t)n;
}

ssize_t BodyWrite(void *cookie, const char *buf, size_t n)
{
    Body *b = static_cast<Body *>(cookie);
    off64_t end = b->pos + (off64_t)n;
    if (b->spill < 0 && (size_t)end > BODY_MEMORY_MAX && !Spill(b))
        return -1;
    if (b->spill >= 0) {
        ssize_t put = pwrite(b->spill, buf, n, (off_t)b->pos);
        if (put < 0)
            return -1;
        end = b->pos + put;
        n = (size_t)put;
    } else {
        if ((size_t)end > b->data.size()) {
            // Grows by doubling, as a string does, without clearing twice.
            if ((size_t)end > b->data.capacity())
                b->data.reserve(std::max((size_t)end, 2 * b->data.capacity()));
            b->data.resize((size_t)end);
        }
        memcpy(&b->data[(size_t)b->pos], buf, n);
    }
    b->pos = end;
    if (end > b->size)
        b->size = end;
    return (ssize_t)n;
}

int BodySeek(void *cookie, off64_t *offset, int whence)
{
    Body *b = static_cast<Body *>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b->pos : b->size;
    off64_t to = base + *offset;
    if (to < 0) {
        errno = EINVAL;
        return -1;
    }
    b->pos = to;
    *offset = to;
    return 0;
}

int BodyClose(void *cookie)
{
    Body *b = static_cast<Body *>(cookie);
    Open.erase(cookie);
    if (b->spill >= 0)
        close(b->spill);
    if (b->data.capacity() <= BODY_KEEP_MAX && b->data.capacity() > Spare.capacity()) {
        b->data.clear();
        Spare.swap(b->data);
    }
    delete b;
    return 0;
}

}  // namespace

FILE *BodyStreamOpen(void)
{
    Body *b = new (std::nothrow) Body;
    if (!b)
        return nullptr;
    b->data.swap(Spare);
    cookie_io_functions_t io = {BodyRead, BodyWrite, BodySeek, BodyClose};
    FILE *f = fopencookie(b, "w+", io);
    if (!f)
        delete b;
    else
        Open[b] = f;
    return f;
}

void BodyStreamsClose(void)
{
    while (!Open.empty())
        fclose(Open.begin()->second);
}
