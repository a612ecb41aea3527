// The status application: the event stream in order, an application that
// ends early, and the END it still gets when the program leaves by exit.
#include "apps_fixture.h"

#include <csignal>
#include <sys/wait.h>

#include "ravelstan/apps/slots.h"

namespace {

class StatusApp : public AppsTest {};

TEST_F(StatusApp, ReceivesTheEventsInOrder)
{
    CommandSetType(CMD_PIPE, "cat > events");
    CommandPostInit();
    ASSERT_TRUE(CommandPipeRunning());
    CommandSendPipe("URL ", "http://www.x.org/a/b.html", 0);
    CommandSendPipe("SIZE ", nullptr, 1234);
    CommandSendPipe("DOWNLOAD_TIME ", nullptr, 0);
    CommandSendPipe("META ", "Server: Test/1.0\r\n", 0);
    CommandSendPipe("FILE ", "/mirror/www.x.org/a/b.html\n", 0);
    CommandSendPipe("LINK ", "http://www.x.org/a\nEND\nb", 0);
    CommandSendPipe("INLINE ", "", 0);
    CommandClose();
    EXPECT_FALSE(CommandPipeRunning());
    EXPECT_EQ(ReadFile("events"), "INDEX index.html\n"
                                  "URL http://www.x.org/a/b.html\n"
                                  "SIZE 1234\n"
                                  "DOWNLOAD_TIME 0\n"
                                  "META Server: Test/1.0\r\n"
                                  "FILE /mirror/www.x.org/a/b.html\n"
                                  "LINK http://www.x.org/a END b\n"
                                  "INLINE \n"
                                  "END\n");
    // Sending after close does nothing.
    CommandSendPipe("URL ", "x", 0);
    EXPECT_EQ(LogText(), "");
}

TEST_F(StatusApp, NotStartedWithoutTheSlot)
{
    CommandSetType(CMD_PIPE, "none");
    CommandPostInit();
    EXPECT_FALSE(CommandPipeRunning());
    Dstrcpy(STR_LOCALPATH, "");
    CommandSetType(CMD_PIPE, "cat > events");
    CommandPostInit();
    EXPECT_FALSE(CommandPipeRunning());
    EXPECT_FALSE(Exists("events"));
}

TEST_F(StatusApp, AnApplicationThatEndsEarlyIsWarnedAbout)
{
    CommandSetType(CMD_PIPE, "head -n 1 > first");
    CommandPostInit();
    // Keep sending until the write fails; bounded.
    for (int i = 0; i < 20000 && CommandPipeRunning(); i++) {
        CommandSendPipe("URL ", "http://www.x.org/a/b.html", 0);
        if (i % 100 == 99)
            usleep(1000);
    }
    EXPECT_FALSE(CommandPipeRunning());
    EXPECT_EQ(ReadFile("first"), "INDEX index.html\n");
    EXPECT_EQ(LogText(), "<br><font color=RED>Warning: status application has ended.</font><br>\n");
    CommandClose();  // nothing left to close
    // SIGPIPE is back to its default for commands started later.
    struct sigaction now = {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(StatusApp, DocumentCommandsDoNotHoldItsInputOpen)
{
    CommandSetType(CMD_PIPE, "cat > events");
    CommandPostInit();
    // A command leaving a process behind: the application still ends at close.
    CommandRun(&url, "sleep 30 </dev/null >/dev/null 2>&1 & echo $! > pid");
    CommandClose();
    EXPECT_EQ(ReadFile("events"), "INDEX index.html\nEND\n");
    pid_t pid = atoi(ReadFile("pid").c_str());
    if (pid > 0)
        kill(pid, SIGTERM);
}

TEST_F(StatusApp, GetsEndWhenTheProgramExitsWithoutClosing)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CommandSetType(CMD_PIPE, "cat > events");
        CommandPostInit();
        CommandSendPipe("URL ", "http://www.x.org/", 0);
        exit(0);  // the way Abort leaves
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(ReadFile("events"), "INDEX index.html\nURL http://www.x.org/\nEND\n");
}

}  // namespace
