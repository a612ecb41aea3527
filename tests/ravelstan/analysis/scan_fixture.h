// A document being saved: the page http://h/d/page.html at the head of the
// hypertext queue, its body in a response file, the scanner run over it the
// way saving does, and the stored text read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/analysis/html.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/net.h"
#include "ravelstan/storage/naming.h"

class Scan : public ::testing::Test {
protected:
    std::string dir;
    URL *doc = nullptr;

    void SetUp() override
    {
        DstrInit();
        SetNames();
        Settings = SettingsRecord{};
        Settings.Sleep = 0;
        Settings.DNSLookup = 0;     // no lookups, so no robots.txt either
        Settings.RestrictDepth = 0;
        strcpy(INDEX, "index.html");
        strcpy(INDEX_MAPPED, "index.html");
        char tmpl[] = "/tmp/scantestXXXXXX";
        dir = mkdtemp(tmpl);
        Dstrcpy(STR_LOCALPATH, (dir + "/m").c_str());
        Dstrcpy(STR_AGENT, VERSION);
        Dstrclr(STR_BASE);
        Dstrclr(STR_HOSTINEFFECT);
        Dstrsize(STR_LINE, 8192);
        InsertName(MAP_SERVICE, "http:", "http:", 1);
        InsertName(MAP_FILE, "..", "..", 1);
        NetInit();
        Html = Images = Maps = nullptr;
        LogOpen(LOG_LOCAL, (dir + "/local.html").c_str(), "w");
        doc = AllocURL("http://h/d/page.html", nullptr);
        Html = doc;
        // The screen lines of every reference.
        testing::internal::CaptureStdout();
    }

    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        // Whatever the crawl queued behind the page.
        for (URL **queue : {&Html, &Images, &Maps}) {
            for (URL *u = *queue; u;) {
                URL *next = u->Next;
                if (u != doc)
                    FreeURL(u);
                u = next;
            }
            *queue = nullptr;
        }
        FreeURL(doc);
        LogClose(LOG_LOCAL);
        RemoveTree(dir);
        NetClose();
        FreeMapsName();
        DstrClose();
    }

    static void RemoveTree(const std::string &path)
    {
        DIR *d = opendir(path.c_str());
        if (!d) {
            unlink(path.c_str());
            return;
        }
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                RemoveTree(path + "/" + n);
        }
        closedir(d);
        rmdir(path.c_str());
    }

    std::string Logged()
    {
        fflush(LOGFILES[LOG_LOCAL]);
        std::ifstream in(dir + "/local.html", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The stored copy of body, scanned as saving scans it; tags counts the
    // tags that reported a reference, comment or block.
    std::string Store(const std::string &body, int *tags = nullptr)
    {
        if (doc->Stream)
            fclose(doc->Stream);
        doc->Stream = tmpfile();
        fwrite(body.data(), 1, body.size(), doc->Stream);
        rewind(doc->Stream);
        doc->Size = (int)body.size();
        FILE *out = tmpfile();
        int flagged = 0;
        for (;;) {
            int n = SReadLine(doc, STR_LINE, "\n<");
            if (n <= 0)
                break;
            const char *piece = Dstrval(STR_LINE);
            fwrite(piece, 1, (size_t)n, out);
            if (piece[n - 1] == '<') {
                int flag = 0;
                ProcessToken(doc, out, &flag);
                flagged += flag;
            }
        }
        if (tags)
            *tags = flagged;
        rewind(out);
        std::string s;
        char buf[8192];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, out)) > 0)
            s.append(buf, got);
        fclose(out);
        return s;
    }

    static int Count(URL *queue)
    {
        int n = 0;
        for (URL *u = queue; u; u = u->Next)
            n++;
        return n;
    }

    // The queued record whose path is path, or none.
    static URL *Queued(URL *queue, const char *path)
    {
        for (URL *u = queue; u; u = u->Next)
            if (u->Path && strcmp(u->Path, path) == 0)
                return u;
        return nullptr;
    }
};

// The scans that use this queue at least one reference; none queued is a
// fault of the scan or the queue, not a reason to skip.
#define NEEDS_QUEUE() ASSERT_TRUE(Images || Html->Next || Maps) << "the scan queued no reference"
