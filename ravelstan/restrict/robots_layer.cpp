// Temporary stand-in for the robots.txt reader: no rules are fetched.
#include "ravelstan/restrict/robots.h"

void GetRobots(URL *) {}
int ReadUserAgent(URL *, const char *) { return 0; }
int ReadDisallow(URL *, int) { return 0; }
