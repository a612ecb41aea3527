// Shared set-up of the application-command tests: a scratch folder as the
// working directory, the name tables, a local log to read messages from and
// one URL record.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/apps/commands.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"

// Reads the whole file as raw bytes. When the file cannot be opened nothing is inserted, so a
// command that never wrote its output reads as an empty string.
inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool Exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

class AppsTest : public ::testing::Test {
protected:
    std::string dir;
    std::string cwd;
    URL url{};
    std::string path = "/a/b.html";
    std::string local = "/mirror/www.x.org/a/b.html";

    // Each test runs in a fresh folder under /tmp, made current here. Files that commands write by
    // relative name ("out", "events", "MARK") therefore land there, and the old working directory
    // is kept for TearDown.
    void SetUp() override
    {
        char tmpl[] = "/tmp/appstestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        cwd = here;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        DstrInit();
        SetNames();
        strcpy(INDEX, "index.html");
        Dstrcpy(STR_LOCALPATH, "/mirror/");
        for (int k = 0; k < LOG_KINDS; k++)
            LogSetName(k, "none");
        // The local log is opened on log.html inside the scratch folder after every log kind was
        // named "none". LogText reads this file back.
        ASSERT_EQ(LogOpen(LOG_LOCAL, (dir + "/log.html").c_str(), "w"), 1);
        CommandInit();
        url.Service = "http:";
        url.Host = "www.x.org";
        url.Port = 80;
        url.Socket = -1;
        url.Depth = 2;
        url.ContentType = "text/html";
        url.ServerType = "Apache/1.3";
        url.ModTime = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
        SetPath(path);
        // Path and LocalName point into the fixture's own strings, which must stay alive and
        // unchanged while url is in use.
        url.LocalName = local.data();
    }

    void TearDown() override
    {
        // CommandClose ends any status application before the logs close, and CommandInit clears
        // command state for the next test.
        CommandClose();
        CommandInit();
        for (int k = 0; k < LOG_KINDS; k++)
            LogClose(k);
        FreeMapsName();
        DstrClose();
        ASSERT_EQ(chdir(cwd.c_str()), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // Re-points url.Path every time, because assigning to path may move its buffer.
    void SetPath(const std::string &p)
    {
        path = p;
        url.Path = path.data();
    }

    std::string LogText()
    {
        // Flushed first, or buffered log lines would be missing from the file that is read.
        fflush(LOGFILES[LOG_LOCAL]);
        return ReadFile(dir + "/log.html");
    }

    // Fills templ for url and checks that the returned count equals the length of the text. Any
    // temporary file named by CommandFill is deleted at once, and the flags are handed out only
    // when asked for.
    std::string Fill(const std::string &templ, int *flags = nullptr)
    {
        char out[CMD_TEXT_MAX + 2];
        char name[256];
        int f = 0;
        int n = CommandFill(&url, templ.c_str(), out, &f, name);
        EXPECT_EQ(n, (int)strlen(out));
        if (name[0])
            unlink(name);
        if (flags)
            *flags = f;
        return out;
    }
};
