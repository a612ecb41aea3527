#!/usr/bin/env python3
"""What the screen tells a person in a pseudo-terminal, in a run that asks
nothing at start (interactive false): the transfer line shows the share of a
response whose length is known; N ends its lines properly (no staircase); L
lists the host, path and depth restrictions before the patterns; A says why a
URL was not added; V stops when the screen is full and q ends the list; help
pauses for real (the box waits for a key); control bytes in a URL reach the
screen escaped."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from keys_common import (clean_up, BOX_END, check, failures, finish, prepare, report,  # noqa: E402
                         start_program, start_server)

PAGES = 25
MORE = b"-- More -- (a key shows more, q ends the list)"
# 100000 bytes announced, 5000 sent, then the server holds the connection.
BIG = ("GET /big.html big cut=5000 stall\n")


def session(t, port):
    # big.html is the first page at depth 2: its transfer stalls at 5000 bytes.
    t.wait("stalled transfer", b"Current URL: http://localhost:%d/big.html" % port)
    seen = t.wait("share of a known length", b"%)")
    check("progress", re.search(rb"Reading: \d+ Kbytes of 98 Kbytes \(\d+%\)", seen) is not None, repr(seen))

    t.type(b"n")
    seen = t.wait("dns", b"DNSLookup now false")
    check("no staircase", b"DNSLookup was true\n\rDNSLookup now false" in seen, repr(seen))

    t.type(b"l")
    seen = t.wait("listing", BOX_END)
    check("listing", b"Listing Restrictions:\n\r  Host:   localhost:%d\n\r  Path:   / (the whole host)\n\r"
          b"  Depth:  2\n\r" % port in seen, repr(seen))
    t.type(b"x")

    t.type(b"a")
    t.wait("add prompt", b"Enter URL to add: ")
    t.type(b"ftp://localhost/file\r")
    t.wait("scheme refused", b"URL not added.  It is either restricted or unreachable.\n\r"
           b"  Reason: unsupported scheme 'ftp'.\n\r")
    t.type(b"a")
    t.wait("add prompt", b"Enter URL to add: ")
    t.type(b"http://127.0.0.2:%d/other.html\r" % port)
    t.wait("host refused", b"URL not added: outside the host restriction (localhost:%d).\n\r" % port)
    t.type(b"a")
    t.wait("add prompt", b"Enter URL to add: ")
    t.type(b"http://localhost:%d/p%02d.html\r" % (port, PAGES))
    t.wait("already queued", b"URL not added: already queued.\n\r")

    t.type(b"v")
    seen = t.wait("queue view", MORE)
    check("queue view", b"\x1b" not in seen.split(b"Processing Queue:")[-1].replace(b"\x1b[K", b""),
          "raw escape in the listing: %r" % seen)
    check("control bytes escaped", b"/esc\\x1b[2Jclear.html" in seen, repr(seen))
    t.type(b"q")
    seen = t.wait("q ends the list", BOX_END)
    check("q ends the list", b"p%02d.html" % PAGES not in seen, repr(seen))
    t.type(b"\r")

    # Help in a run that asked nothing at start: the box still waits.
    t.type(b"h")
    seen = t.wait("help", BOX_END)
    check("help waits", b"System paused.\n\r[Press enter to continue]" in seen, repr(seen))
    t.type(b"\r")

    t.type(b"i")
    t.wait("after the interrupt the crawl goes on", b"Current URL: http://localhost:%d/" % port)
    t.type(b"q")


def main():
    prepared = prepare("keys-screen-")
    if prepared is None:
        return 0
    binary, term, work = prepared
    server = None
    try:
        server, port, _ = start_server(work, PAGES, 0.7, BIG,
                                       '<a href="big.html">big</a>\n<a href="esc\x1b[2Jclear.html">esc</a>\n')
        with open(os.path.join(work, "server", "big"), "w") as f:
            f.write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n"
                    "@REPEAT(100000,x)@")
        home = os.path.join(work, "home")
        os.makedirs(home)
        cfg = os.path.join(home, "screen.cfg")
        with open(cfg, "w") as f:
            f.write("interactive false\nuser tester@example.org\nsleep 0\nlocalpath mirror\n"
                    "restricthost true\nrestrictpath yes\nrestrictdepth 2\n"
                    "add http://localhost:%d/index.html\n" % port)
        pid, t = start_program(binary, home, [cfg], term)
        try:
            session(t, port)
        except RuntimeError:
            pass
        status = finish(pid, t, "after q")
        check("exit status", status == 0, "status %s" % status)
    finally:
        clean_up(server, work)
    return report()


if __name__ == "__main__":
    sys.exit(main())
