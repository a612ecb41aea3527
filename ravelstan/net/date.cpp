// HTTP dates: the three text forms and the numeric form, read as GMT.
#include "ravelstan/net/net.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "ravelstan/control/config.h"

static const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Copies of date texts are cut here; no date form is nearly this long.
static constexpr size_t DATE_MAX = 127;

static int MonthIndex(const char *text)
{
    for (int i = 0; i < 12; i++)
        if (strncasecmp(text, Months[i], 3) == 0)
            return i;
    return 12;
}

// n digits at *p into *value; advances *p. False when they are not there.
static bool Digits(const char **p, int n, int *value)
{
    int v = 0;
    for (int i = 0; i < n; i++) {
        if (!isdigit((unsigned char)(*p)[i]))
            return false;
        v = v * 10 + ((*p)[i] - '0');
    }
    *p += n;
    *value = v;
    return true;
}

// YYYY[-]MM[-]DD?HH[:]MM[:]SS; the time may be missing.
static bool ScanNumeric(const char *p, struct tm *t)
{
    int year, mon, day, hour = 0, min = 0, sec = 0;
    if (!Digits(&p, 4, &year))
        return false;
    if (*p == '-')
        p++;
    if (!Digits(&p, 2, &mon))
        return false;
    if (*p == '-')
        p++;
    if (!Digits(&p, 2, &day))
        return false;
    if (mon < 1 || mon > 12)
        return false;
    if (*p) {
        p++;
        if (Digits(&p, 2, &hour)) {
            if (*p == ':')
                p++;
            if (Digits(&p, 2, &min)) {
                if (*p == ':')
                    p++;
                Digits(&p, 2, &sec);
            }
        }
    }
    t->tm_year = year - 1900;
    t->tm_mon = mon - 1;
    t->tm_mday = day;
    t->tm_hour = hour;
    t->tm_min = min;
    t->tm_sec = sec;
    return true;
}

time_t ScanTime(const char *text)
{
    if (!text)
        return time(nullptr);
    while (isspace((unsigned char)*text))
        text++;
    char copy[DATE_MAX + 1];
    snprintf(copy, sizeof copy, "%s", text);
    size_t len = strlen(copy);

    struct tm t;
    memset(&t, 0, sizeof t);
    if (isdigit((unsigned char)copy[0])) {
        if (!ScanNumeric(copy, &t))
            return time(nullptr);
    } else {
        bool form1 = len > 4 && isspace((unsigned char)copy[4]);   // Sun, 06 Nov 1994 08:49:37 GMT
        bool form2 = !form1 && len > 3 && isspace((unsigned char)copy[3]);  // Sun Nov  6 08:49:37 1994
        for (size_t i = 1; i < len; i++)
            if (!isalnum((unsigned char)copy[i]))
                copy[i] = ' ';
        char wday[32], month[32];
        int day, year, hour, min, sec;
        if (form2) {
            if (sscanf(copy, "%31s %31s %d %d %d %d %d", wday, month, &day, &hour, &min, &sec, &year) != 7)
                return time(nullptr);
        } else {
            // Sunday, 06-Nov-94 08:49:37 GMT has a two-digit year.
            if (sscanf(copy, "%31s %d %31s %d %d %d %d", wday, &day, month, &year, &hour, &min, &sec) != 7)
                return time(nullptr);
            // Years since 1900; two digits below 70 belong to this century,
            // and a year written in full stays as it is.
            if (!form1) {
                if (year < 70)
                    year += 2000;
                else if (year < 1900)
                    year += 1900;
            }
        }
        t.tm_year = year - 1900;
        t.tm_mon = MonthIndex(month);
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = min;
        t.tm_sec = sec;
    }
    t.tm_isdst = 0;
    // A site's documents often share a date: the zone's rules (a file read
    // on every conversion) are asked once for it, while the zone stays.
    static struct {
        bool known = false;
        int fields[6] = {};
        long zone = 0;
        bool tzSet = false;
        std::string tz;  // TZ when set
        time_t result = 0;
    } Last;
    const int fields[6] = {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    const char *tz = getenv("TZ");
    time_t result;
    if (Last.known && memcmp(fields, Last.fields, sizeof fields) == 0 && Last.zone == Settings.TimeZone &&
        Last.tzSet == (tz != nullptr) && (!tz || Last.tz == tz)) {
        result = Last.result;
    } else {
        result = mktime(&t);
        Last.known = true;
        memcpy(Last.fields, fields, sizeof fields);
        Last.zone = Settings.TimeZone;
        Last.tzSet = tz != nullptr;
        Last.tz = tz ? tz : "";
        Last.result = result;
    }
    if (result == (time_t)-1)
        return time(nullptr);
    return result - Settings.TimeZone;
}
