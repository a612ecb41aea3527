// The screen on a real (pseudo-)terminal: curses comes up, a message box
// waits for its key, and a terminal that hangs up ends every wait.
#include "ravelstan/ui/screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "pty_support.h"

namespace {

// Runs in the child, on the terminal; the exit code names the failed step.
[[noreturn]] void Child(void)
{
    signal(SIGHUP, SIG_IGN);
    DstrInit();
    Gui_InitScreen();
    if (!Gui_HasTerminal())
        _exit(10);
    Settings.Interactive = 1;
    if (Gui_Message("Box one", 1) != 'z')
        _exit(11);
    if (PlatformGetKey() != -1)
        _exit(12);
    fputs("waiting\n\r", stdout);
    Refresh();
    if (WaitKey() != 'q')
        _exit(13);
    Settings.Interactive = 0;
    if (Gui_Message("Unattended", 0) != '\n')
        _exit(14);
    fputs("hang up now\n\r", stdout);
    Refresh();
    // The terminal goes away: the wait ends instead of spinning.
    if (WaitKey() != -1)
        _exit(15);
    if (Gui_Message("Nobody there", 2) != '\n')
        _exit(16);
    Gui_EndScreen();
    _exit(0);
}

TEST(Terminal, MessageBoxKeysAndHangUp)
{
    if (!KnownTerminal("xterm"))
        GTEST_SKIP() << "no terminfo entry for xterm";
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(master);
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0)
            _exit(9);
        dup2(fd, 0);
        dup2(fd, 1);
        close(fd);
        setenv("TERM", "xterm", 1);
        Child();
    }

    std::string out;
    EXPECT_TRUE(ReadUntil(master, out, "[Press enter to continue]\n\r-----------------------------------------"))
        << out;
    EXPECT_NE(out.find("Warning:\n\r\n\rBox one\n\r"), std::string::npos) << out;
    ASSERT_EQ(write(master, "z", 1), 1);
    EXPECT_TRUE(ReadUntil(master, out, "waiting")) << out;
    // The box was erased line by line.
    EXPECT_NE(out.find("\r\033[K\033[1A\r\033[K\033[1A\r\033[K\033[1A"), std::string::npos);
    ASSERT_EQ(write(master, "q", 1), 1);
    EXPECT_TRUE(ReadUntil(master, out, "hang up now")) << out;
    size_t unattended = out.find("Unattended\n\r-----------------------------------------\n\r");
    EXPECT_NE(unattended, std::string::npos) << out;
    EXPECT_EQ(out.find("[Press enter to continue]", unattended), std::string::npos);
    close(master);

    int status = 0;
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; i++)
        usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the child did not end after the hang-up";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step";
}

} // namespace
