// robots.txt: one file behind a 200 header, its record for this program (or
// for every robot) turned into restriction patterns, and URLs tested
// against them.
#include <cstdint>
#include <string>

#include "fuzz/ravelstan_env.h"
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/restrict/robots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzenv::Begin();
    // The spoofed agent name counts too.
    Dstrcpy(STR_ROBOTSNAME, "spoofbot");
    RestrictionNameReady = 1;
    Settings.Exclusion = size % 2;

    std::string text = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    text.append(reinterpret_cast<const char *>(data), size);
    URL *u = AllocURL("http://h/robots.txt", nullptr);
    if (u) {
        u->Stream = fmemopen(text.data(), text.size(), "r");
        if (ReadUserAgent(u, "ravelstan") || ReadUserAgent(u, Dstrval(STR_ROBOTSNAME)))
            ReadDisallow(u, RESTRICT_ROBOTS);
        else if (Settings.Exclusion && ReadUserAgent(u, "*"))
            ReadDisallow(u, RESTRICT_DENY);
        FreeURL(u);
    }
    for (const char *probe : {"http://h/", "http://h/private/deep/page.html", "http://h/tmp/x?y",
                              "http://h:8080/cgi-bin/a"}) {
        URL *p = AllocURL(probe, nullptr);
        if (p)
            IsRestrictedURL(p);
        FreeURL(p);
    }
    fuzzenv::End();
    return 0;
}
