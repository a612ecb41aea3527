// ulvane: prints the Base64 form of "user:password" for Basic authentication.
#include "ravelstan/net/base64.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace {

// The joined credentials buffer; its encoded form is sized from it.
constexpr size_t JOINED_SIZE = 256;
constexpr size_t ENCODED_SIZE = base64_size(JOINED_SIZE - 1);

char Joined[JOINED_SIZE];
char Encoded[ENCODED_SIZE];

void Wipe()
{
    memset(Joined, 0, sizeof Joined);
    memset(Encoded, 0, sizeof Encoded);
}

int TooLong()
{
    Wipe();
    fprintf(stderr, "ulvane: user name and password are too long "
                    "(at most %zu characters together with the colon)\n",
            JOINED_SIZE - 1);
    return 1;
}

// Reads up to the first CR or LF and consumes it; a LF right behind a CR goes
// too, or a password read from the same input would be taken as empty.
// Returns the length, or -1 when the name does not fit limit.
long ReadUserName(char *buffer, size_t limit)
{
    size_t n = 0;
    int c;
    while ((c = getchar()) != EOF && c != '\n' && c != '\r') {
        if (n == limit)
            return -1;
        buffer[n++] = static_cast<char>(c);
    }
    if (c == '\r') {
        int next = getchar();
        if (next != '\n' && next != EOF)
            ungetc(next, stdin);
    }
    buffer[n] = '\0';
    return static_cast<long>(n);
}

// The terminal the password is read from, and its modes before echo was
// turned off, put back however the prompt ends.
int Tty = -1;
struct termios TtyModes;

void RestoreTerminal(int sig)
{
    if (Tty >= 0)
        tcsetattr(Tty, TCSAFLUSH, &TtyModes);
    // The interrupt key breaks off quietly; other signals say which.
    _exit(sig == SIGINT ? 2 : 128 + sig);
}

enum PasswordResult { PW_READ, PW_NOTERMINAL, PW_UNREADABLE, PW_TOOLONG };

// Reads one line from the controlling terminal without echo. Unlike getpass
// the interrupt key keeps working (it ends the program), and there is no
// fall back to standard input: a password is only ever typed.
PasswordResult ReadPassword(const char *prompt, char *buffer, size_t size)
{
    Tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Tty < 0 || tcgetattr(Tty, &TtyModes) != 0)
        return PW_NOTERMINAL;
    struct sigaction action = {};
    action.sa_handler = RestoreTerminal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP})
        sigaction(sig, &action, nullptr);
    // Stopped with echo off, the shell would be left without echo.
    signal(SIGTSTP, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);

    struct termios quiet = TtyModes;
    quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHOE | ECHOK | ECHONL);
    quiet.c_lflag |= ICANON | ISIG;
    tcsetattr(Tty, TCSAFLUSH, &quiet);
    (void)!write(Tty, prompt, strlen(prompt));

    size_t n = 0;
    bool ended = false, overflow = false;
    char c;
    ssize_t got;
    while ((got = read(Tty, &c, 1)) != 0) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (c == '\n') {
            ended = true;
            break;
        }
        if (n + 1 < size)
            buffer[n++] = c;
        else
            overflow = true;
    }
    buffer[n] = '\0';
    tcsetattr(Tty, TCSAFLUSH, &TtyModes);
    (void)!write(Tty, "\n", 1);
    close(Tty);
    Tty = -1;
    if (!ended)
        return PW_UNREADABLE;
    return overflow ? PW_TOOLONG : PW_READ;
}

} // namespace

int main()
{
    Wipe();
    fputs("Ulvane 1.0: Base64 encoding for Basic WWW-Authentication\n", stdout);
    fputs("Encodes \"user name:password\" for the Authorize and Proxy-Authorize\n", stdout);
    fputs("lines of a ravelstan configuration file.\n", stdout);
    fputs("\n", stdout);

    fputs("Enter user name: ", stdout);
    fflush(stdout);
    // Leave room for the colon.
    long namelen = ReadUserName(Joined, JOINED_SIZE - 2);
    if (namelen < 0)
        return TooLong();
    Joined[namelen] = ':';

    size_t used = static_cast<size_t>(namelen) + 1;
    switch (ReadPassword("Enter password: ", Joined + used, JOINED_SIZE - used)) {
    case PW_READ: break;
    case PW_NOTERMINAL:
        Wipe();
        fputs("ulvane: no terminal to read the password from\n", stderr);
        return 1;
    case PW_UNREADABLE:
        Wipe();
        fputs("ulvane: unable to read the password\n", stderr);
        return 1;
    case PW_TOOLONG: return TooLong();
    }

    base64_encode(Joined, Encoded);
    fputs("  base64 encoded: ", stdout);
    fputs(Encoded, stdout);
    fputs("\n", stdout);
    fflush(stdout);
    Wipe();
    return 0;
}
