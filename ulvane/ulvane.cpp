// ulvane: prints the Base64 form of "user:password" for Basic authentication.
#include "ravelstan/net/base64.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

// The terminal's modes before the password prompt turned echo off, put back
// when the user breaks off there.
int Tty = -1;
struct termios TtyModes;

void RestoreTerminal(int sig)
{
    if (Tty >= 0)
        tcsetattr(Tty, TCSAFLUSH, &TtyModes);
    _exit(128 + sig);
}

void GuardTerminal(void)
{
    Tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Tty < 0 || tcgetattr(Tty, &TtyModes) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = RestoreTerminal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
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

    GuardTerminal();
    char *password = getpass("Enter password: ");
    if (password == nullptr) {
        Wipe();
        fputs("ulvane: unable to read the password\n", stderr);
        return 1;
    }
    size_t passlen = strlen(password);
    size_t used = static_cast<size_t>(namelen) + 1;
    if (passlen > JOINED_SIZE - 1 - used) {
        memset(password, 0, passlen);
        return TooLong();
    }
    memcpy(Joined + used, password, passlen + 1);
    memset(password, 0, passlen);

    base64_encode(Joined, Encoded);
    fputs("  base64 encoded: ", stdout);
    fputs(Encoded, stdout);
    fputs("\n", stdout);
    fflush(stdout);
    Wipe();
    return 0;
}
