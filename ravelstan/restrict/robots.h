// robots.txt: fetching a server's rules into the restriction table.
#pragma once

struct URL;

// Fetches and applies the robots rules of the URL's server.
void GetRobots(URL *url);
// Reads the response header and then lines up to the first "user-agent:"
// line naming name; 1 when found.
int ReadUserAgent(URL *url, const char *name);
// Stores the "Disallow:" lines of the current record with type; their count.
int ReadDisallow(URL *url, int type);
