// The credentials prompt on a pseudo-terminal, with curses and without: the
// user name shows as it is typed, the password never does.
#include "ravelstan/ui/input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/ui/screen.h"
#include "pty_support.h"

namespace {

// Runs in the forked child on the pseudo-terminal; exit codes 9 and 10 mark a failed step, which
// the parent sees as a nonzero status.
[[noreturn]] void Child(bool curses)
{
    // The parent closes the master once it has read the result, which can hang up this terminal;
    // ignoring SIGHUP lets the child still reach _exit(0).
    signal(SIGHUP, SIG_IGN);
    DstrInit();
    Gui_InitScreen();
    // Curses must be chosen with TERM=xterm and not without TERM.
    if (Gui_HasTerminal() != (curses ? 1 : 0))
        _exit(10);
    Settings.Interactive = 1;
    // The answer goes to string 40 as "user:password".
    Gui_GetPasswd("realm", "\"Inner\"", 40);
    // The terminal is back in its mode for the key commands.
    struct termios modes;
    // Under curses echo is expected off afterwards; without curses it is expected back on.
    bool back = tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ECHO) == (curses ? 0u : ECHO);
    // The markers let the parent find the answer among the echoed text.
    printf("RESULT[%s] %s END", Dstrval(40), back ? "modes-ok" : "modes-wrong");
    fflush(stdout);
    Gui_EndScreen();
    _exit(0);
}

void Prompt(bool curses)
{
    // O_NOCTTY keeps the test process from taking the pseudo-terminal as its own.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    // Flushed before fork so buffered output is not written twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(master);
        // A new session, then opening the slave, gives the child this terminal as its controlling
        // one.
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0)
            _exit(9);
        dup2(fd, 0);
        dup2(fd, 1);
        close(fd);
        if (curses)
            setenv("TERM", "xterm", 1);
        else
            unsetenv("TERM");
        Child(curses);
    }

    std::string out;
    // Without curses the terminal turns "\n" into "\r\n" on output.
    EXPECT_TRUE(ReadUntil(master, out, "  Enter user name: ")) << out;
    EXPECT_NE(out.find(curses ? "\n\r\n\rPassword required for realm: \"Inner\"\n\r  Enter"
                              : "Password required for realm: \"Inner\"\r\n\r  Enter"),
              std::string::npos) << out;
    ASSERT_EQ(write(master, "bob\r", 4), 4);
    EXPECT_TRUE(ReadUntil(master, out, "  Enter password: ")) << out;
    ASSERT_EQ(write(master, "hunter2\r", 8), 8);
    EXPECT_TRUE(ReadUntil(master, out, "RESULT[")) << out;
    EXPECT_TRUE(ReadUntil(master, out, " END")) << out;
    EXPECT_NE(out.find("] modes-ok END"), std::string::npos) << out;
    // "RESULT[" is 7 characters, so "bob" sits at result+7 and "hunter2" at result+11; the first
    // "hunter2" being there means the password never appeared earlier, and the first "bob" not
    // being there means the name was echoed.
    size_t result = out.find("RESULT[bob:hunter2]");
    EXPECT_NE(result, std::string::npos) << out;
    EXPECT_EQ(out.find("hunter2"), result + 11) << "password echoed: " << out;
    EXPECT_NE(out.find("bob"), result + 7) << "user name not echoed: " << out;
    close(master);

    int status = 0;
    // Waits up to 1000 × 10 ms for the child.
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; i++)
        usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        // Killed and reaped so no child is left behind.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the child did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step";
}

TEST(PasswordPrompt, UnderCurses)
{
    if (!KnownTerminal("xterm"))
        GTEST_SKIP() << "no terminfo entry for xterm";
    Prompt(true);
}

TEST(PasswordPrompt, PlainTerminal)
{
    Prompt(false);
}

} // namespace
