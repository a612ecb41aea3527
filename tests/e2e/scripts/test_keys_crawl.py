#!/usr/bin/env python3
"""ravelstan in a pseudo-terminal, as a person meets it: the start-up dialogue
is answered, then keys are pressed while a slow site is crawled (help, V, S,
D, L with A, D and R, N, a pause key, I, Q), and the screen is read for the
exact texts. After Q the run stops and the rest of the queue is in the update
file."""
import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from keys_common import (clean_up, BOX_END, check, failures, finish, report, requested,  # noqa: E402
                         start_program, start_server, terminal_type)

PAGES = 30
MORE = b"-- More -- (a key shows more, q ends the list)"


def session(t, port, home):
    url = "http://localhost:%d/index.html" % port
    # The dialogue: Enter on an empty line does nothing, defaults show.
    t.wait("start prompt", b"Enter starting URL: ")
    t.type(b"\r")
    t.type(url.encode() + b"\r")
    t.wait("url echoed", url.encode())
    t.wait("local path prompt",
           b"Enter local path to store files [\"none\" for log files only]: ")
    t.type(b"mirror\r")
    t.wait("host prompt", b"Host restriction [yes|no|host|.domain]: ")
    # Ctrl-U takes the whole default off the screen, Delete one character.
    t.type(b"\x15yes\r")
    t.wait("line erased", b"yes\b \b\b \b\b \byes\r\n")
    t.wait("subtree prompt with its default",
           b"Should the host's subtree be restricted [yes|no|/path]: no")
    t.type(b"\r")
    t.wait("depth prompt with its default", b"Enter maximum depth [0 for unlimited]: 1")
    t.type(b"\x7f2\r")
    t.wait("character erased", b"\b \b2\r\n")

    # The crawl is under way once a slow page is current.
    t.wait("crawl", b"Current URL: http://localhost:%d/p01.html" % port)

    t.type(b"h")
    seen = t.wait("help", BOX_END)
    check("help", b"Key commands:\n\r ? H h    this Help menu\n\r" in seen, repr(seen))
    check("help", b" N        Toggle hostname (DNS) lookups (currently enabled)\n\r" in seen,
          repr(seen))
    check("help", b" Q X      Quit or Exit\n\r" in seen, repr(seen))
    check("help", b"Information:\n\r\n\rSystem paused.\n\r" in seen, repr(seen))
    t.type(b"\r")

    # The queue is longer than the screen: it stops when the screen is full.
    t.type(b"v")
    seen = t.wait("queue view", MORE)
    check("queue view", b"Processing Queue:\n\r  Images:\n\r  Maps:\n\r  Hypertext:\n\r"
          b"    ----- Depth 2\n\r    0  http://localhost:%d/p" % port in seen, repr(seen))
    check("queue view", b"/p%02d.html" % PAGES not in seen, "not paged: %r" % seen)
    t.type(b" ")
    seen = t.wait("queue view, next screen", BOX_END)
    check("queue view", b"/p%02d.html\n\r" % PAGES in seen, repr(seen))
    t.type(b"\r")

    t.type(b"s")
    t.wait("sleep", b"\n\r\n\rSleep is currently 0 seconds.\n\r  Enter new sleep interval in seconds: ")
    t.type(b"-4\r")
    t.wait("sleep refused", b"Invalid sleep interval.\n\r")
    t.type(b"S")
    t.wait("sleep again", b"Enter new sleep interval in seconds: ")
    t.type(b"0\r")
    t.wait("sleep set", b"Sleep interval is 0 seconds.\n\r\n\r")

    t.type(b"d")
    t.wait("depth", b"\n\r\n\r  Maximum depth is currently 2.\n\r  Enter new maximum depth: ")
    t.type(b"-1\r")
    t.wait("depth refused", b"Invalid maximum depth.\n\r")
    t.type(b"d")
    t.wait("depth again", b"Enter new maximum depth: ")
    t.type(b"3\r")
    t.wait("depth accepted", b"3\r\n")

    t.type(b"l")
    seen = t.wait("listing", BOX_END)
    check("listing", b"\n\r\n\rListing Restrictions:\n\r" in seen, repr(seen))
    check("listing", b"\n\r (R)emove restriction\n\r (A)llow URL\n\r (D)eny URL\n\r" in seen,
          repr(seen))
    check("listing", b"System paused.  Enter option (R,A,D).\n\r" in seen, repr(seen))
    t.type(b"a")
    t.wait("allow prompt", b"Enter URL to Allow: ")
    t.type(b"http://allowed.example/\r")
    t.type(b"L")
    seen = t.wait("listing after allow", BOX_END)
    found = re.search(rb"\n\r *(\d+): Allow  http://allowed\.example/\*\n\r", seen)
    check("allow stored with a star", found is not None, repr(seen))
    t.type(b"d")
    t.wait("deny prompt", b"Enter URL to Deny: ")
    t.type(b"http://denied.example/*\r")
    t.type(b"l")
    seen = t.wait("listing after deny", BOX_END)
    check("deny stored", b": Deny   http://denied.example/*\n\r" in seen, repr(seen))
    number = re.search(rb"\n\r *(\d+): Allow  http://allowed\.example/\*\n\r", seen)
    t.type(b"r")
    t.wait("remove prompt", b"Enter URL to Remove: ")
    t.type((number.group(1) if number else b"0") + b"\r")
    t.type(b"l")
    seen = t.wait("listing after remove", BOX_END)
    check("removed by its number", b"allowed.example" not in seen, repr(seen))
    check("the other stays", b": Deny   http://denied.example/*\n\r" in seen, repr(seen))
    t.type(b"r")
    t.wait("remove prompt", b"Enter URL to Remove: ")
    t.type(b"99\r")
    t.type(b"l")
    seen = t.wait("a number with no restriction changes nothing", BOX_END)
    check("99 removes nothing", b": Deny   http://denied.example/*\n\r" in seen, repr(seen))
    t.type(b"z")

    t.type(b"n")
    t.wait("dns", b"DNSLookup was true\n")
    t.wait("dns", b"DNSLookup now false\n")

    t.type(b"z")
    seen = t.wait("pause", BOX_END)
    check("pause", b"Information:\n\r\n\rSystem Paused.\n\r" in seen, repr(seen))
    t.type(b"\r")

    t.type(b"i")
    t.wait("after the interrupt the crawl goes on", b"Current URL: ")

    t.type(b"q")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    binary = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "ravelstan")
    term = terminal_type()
    if term is None:
        print("no terminal description for xterm or vt100; skipped")
        return 0
    work = tempfile.mkdtemp(prefix="keys-")
    server = None
    try:
        server, port, record = start_server(work, PAGES, 0.7)
        home = os.path.join(work, "home")
        os.makedirs(home)
        cfg = os.path.join(home, "keys.cfg")
        with open(cfg, "w") as f:
            f.write("user tester@example.org\nsleep 0\nupdate-file true\n")
        pid, t = start_program(binary, home, [cfg], term)
        try:
            session(t, port, home)
        except RuntimeError:
            pass
        status = finish(pid, t, "after q")
        check("exit status", status == 0, "status %s" % status)

        mirror = os.path.join(home, "mirror")
        for name in ("locindex.html", "mapindex.html"):
            path = os.path.join(mirror, name)
            text = open(path, "rb").read() if os.path.exists(path) else b""
            check("logs", b"<br><B>User quit.</B><br>" in text, "%s lacks the quit line" % name)
            check("logs", b"<br><B>Warning: User interrupt.</B>" in text,
                  "%s lacks the interrupt line" % name)
        targets = requested(record)
        pages = ["/p%02d.html" % i for i in range(1, PAGES + 1)]
        fetched = [p for p in pages if p in targets]
        check("the run stopped early", len(fetched) < PAGES,
              "every page was requested: %r" % targets)
        update = os.path.join(mirror, "update.cfg")
        text = open(update).read() if os.path.exists(update) else ""
        queued = [p for p in pages if "html http://localhost:%d%s\n" % (port, p) in text]
        left = [p for p in pages if p not in fetched]
        check("the rest of the queue is in the update file", left and set(left) <= set(queued),
              "not requested %r, update file:\n%s" % (left, text))
        stored = [name for _, _, names in os.walk(mirror) for name in names]
        check("unretrieved pages are not stored", not set(p[1:] for p in left) & set(stored),
              repr(stored))
    finally:
        clean_up(server, work)
    return report()


if __name__ == "__main__":
    sys.exit(main())
