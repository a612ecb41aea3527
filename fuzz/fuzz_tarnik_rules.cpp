// tarnik's rules reader: one rules file read into the tables, then a small
// document checked against it so that what was read is also used.
#include "fuzz/tarnik_env.h"

static const char Document[] =
    "http://h/page.html\n"
    "HTTP/1.0 200 OK\nContent-Type: text/html\nServer: x\n\n"
    "<!DOCTYPE HTML><HTML><HEAD><TITLE>t</TITLE></HEAD>\n"
    "<BODY BGCOLOR=\"#fff\"><H1>a</H1><P>b <A HREF=\"x.html\">c</A>\n"
    "<IMG SRC=\"i.gif\"><TABLE><TR><TD>d</TABLE><!-- e -->\n"
    "<FORM ACTION=f><INPUT NAME=n></FORM><UL><LI>g</UL></BODY></HTML>\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzenv::Check(std::string(reinterpret_cast<const char *>(data), size), Document);
    return 0;
}
