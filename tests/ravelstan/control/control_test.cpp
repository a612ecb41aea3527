// Run control: the keep-going test, the signal hooks and Abort.
#include "ravelstan/control/control.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"

namespace {

// Running and the stop time are cleared on both sides of each test, so a quit, interrupt or stop
// time set by one test never reaches the next, and Signals(nullptr) puts SIGINT and SIGTERM back
// to their default handling.
class Control : public ::testing::Test {
protected:
    void SetUp() override
    {
        DstrInit();
        Running = 0;
        Settings.StopTime = 0;
    }
    void TearDown() override
    {
        Running = 0;
        Settings.StopTime = 0;
        Signals(nullptr);
    }
};

TEST_F(Control, Constants)
{
    EXPECT_STREQ(VERSION, "Ravelstan/3.500");
    EXPECT_STREQ(Platform, "Solaris");
    EXPECT_EQ(IsPaused(), 0);
}

// A Running value of 1 means quit: every IsRunning call reports 0 and the value stays 1.
TEST_F(Control, QuitStaysQuit)
{
    EXPECT_EQ(IsRunning(), 1);
    Running = 1;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(IsRunning(), 0);
    EXPECT_EQ(Running, 1);
}

// A value of 2 is an interrupt taken by a single caller: the first IsRunning call reports 0 and
// clears Running, so the next reports 1.
TEST_F(Control, InterruptStopsExactlyOneCaller)
{
    Running = 2;
    EXPECT_EQ(IsRunning(), 0);
    EXPECT_EQ(Running, 0);
    EXPECT_EQ(IsRunning(), 1);
}

TEST_F(Control, StopTimeWinsBeforeTheKeyboard)
{
    Settings.StopTime = time(nullptr) + 3600;
    EXPECT_EQ(IsRunning(), 1);
    Settings.StopTime = time(nullptr) - 1;
    // The interrupt is not consumed: the run state is not looked at.
    Running = 2;
    EXPECT_EQ(IsRunning(), 0);
    EXPECT_EQ(IsRunning(), 0);
    EXPECT_EQ(Running, 2);
}

// With a null new action, sigaction only reports the current one, so the disposition is read
// without being changed.
void (*Disposition(int sig))(int)
{
    struct sigaction old = {};
    sigaction(sig, nullptr, &old);
    return old.sa_handler;
}

TEST_F(Control, SignalsInstallsAndRestoresBoth)
{
    EXPECT_EQ(Signals(SignalCatch), 0);
    EXPECT_EQ(Disposition(SIGINT), SignalCatch);
    EXPECT_EQ(Disposition(SIGTERM), SignalCatch);
    EXPECT_EQ(Signals(nullptr), 0);
    EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
    EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
}

TEST_F(Control, CaughtSignalEndsAtTheNextSafePoint)
{
    EXPECT_EQ(SignalPending(), 0);
    CheckSignals();  // nothing caught: returns
    // Each block runs in a child process; exit 100 or 101 would mean the signal did not end it
    // where expected, and the status sought is the signal's own number.
    EXPECT_EXIT(
        {
            Signals(SignalCatch);
            raise(SIGTERM);
            // Only recorded so far.
            if (SignalPending() != SIGTERM)
                _exit(100);
            IsRunning();
            _exit(101);
        },
        ::testing::ExitedWithCode(15), "");
    EXPECT_EXIT(
        {
            Signals(SignalCatch);
            raise(SIGINT);
            CheckSignals();
            _exit(101);
        },
        ::testing::ExitedWithCode(2), "");
}

// A second signal before any safe point ends the process at once, with the number of the signal
// that came last.
TEST_F(Control, SecondSignalLeavesAtOnce)
{
    EXPECT_EXIT(
        {
            Signals(SignalCatch);
            raise(SIGINT);
            raise(SIGTERM);
            _exit(101);
        },
        ::testing::ExitedWithCode(15), "");
}

TEST_F(Control, AbortExitStatus)
{
    // Only the low eight bits of an exit status reach the parent, so Abort(-1) is seen as 255.
    EXPECT_EXIT(Abort(-1), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(Abort(15), ::testing::ExitedWithCode(15), "");
}

} // namespace
