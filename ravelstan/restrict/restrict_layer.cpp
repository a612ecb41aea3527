// Temporary stand-in for the restriction rules: only the stop time and the
// service test are real; nothing else is restricted.
#include "ravelstan/restrict/restrict.h"

#include <ctime>
#include <strings.h>

#include "ravelstan/control/config.h"
#include "ravelstan/crawl/url.h"

int IsRestrictedTime(void)
{
    return Settings.StopTime != 0 && time(nullptr) >= Settings.StopTime;
}

int IsRestrictedHost(URL *)
{
    return 0;
}

int IsRestrictedPath(const char *)
{
    return 0;
}

int IsRestrictedDepth(long depth)
{
    return Settings.RestrictDepth > 0 && depth > Settings.RestrictDepth;
}

int IsRestrictedService(URL *url)
{
    return url == nullptr || url->Service == nullptr || strcasecmp(url->Service, "http:") != 0;
}

int IsRestrictedLocalFile(URL *)
{
    return 0;
}

int IsRestrictedURL(URL *)
{
    return -1;
}

int IsRestricted(URL *url)
{
    return IsRestrictedService(url);
}

void InitRestrictions(void)
{
}
