#!/usr/bin/env python3
"""Keys that change the crawl without stopping it, in a pseudo-terminal: A
queues a page nothing links to (and reports a URL it cannot queue), D raises
the depth while a slow page is in transfer and that page is still stored, and
the run then ends by itself with everything retrieved."""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from keys_common import (clean_up, check, failures, finish, report, requested,  # noqa: E402
                         start_program, start_server, terminal_type)

PAGES = 3
NOT_ADDED = b"URL not added.  It is either restricted or unreachable.\n\r"


def session(t, port):
    t.wait("start prompt", b"Enter starting URL: ")
    # A bare server gets its root path; the index is what "/" leads to here.
    t.type(b"http:\\\\localhost:%d\r" % port)
    t.wait("local path prompt", b"[\"none\" for log files only]: ")
    t.type(b"mirror\r")
    t.wait("host prompt", b"Host restriction [yes|no|host|.domain]: ")
    t.type(b"\x15yes\r")
    t.wait("subtree prompt", b"[yes|no|/path]: no")
    t.type(b"\r")
    t.wait("depth prompt", b"Enter maximum depth [0 for unlimited]: 1")
    t.type(b"\x7f2\r")

    t.wait("first slow page", b"Current URL: http://localhost:%d/p01.html" % port)
    t.type(b"D")
    t.wait("depth", b"  Maximum depth is currently 2.\n\r  Enter new maximum depth: ")
    t.type(b"4\r")
    t.wait("depth accepted", b"4\r\n")

    t.type(b"a")
    t.wait("add prompt", b"\n\rEnter URL to add: ")
    t.type(b"http://localhost:%d/extra.html\r" % port)
    t.wait("added", b"/extra.html\r\n")
    t.type(b"A")
    t.wait("add prompt", b"\n\rEnter URL to add: ")
    t.type(b"mailto:nobody@example.org\r")
    t.wait("not added", b"nobody@example.org\r\n" + NOT_ADDED)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    binary = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "ravelstan")
    term = terminal_type()
    if term is None:
        print("no terminal description for xterm or vt100; skipped")
        return 0
    work = tempfile.mkdtemp(prefix="keys-add-")
    server = None
    try:
        extra = "GET / index\nGET /extra.html page\n"
        server, port, record = start_server(work, PAGES, 1.5, extra)
        home = os.path.join(work, "home")
        os.makedirs(home)
        cfg = os.path.join(home, "keys.cfg")
        with open(cfg, "w") as f:
            f.write("user tester@example.org\nsleep 0\nrestrictdepth 1\n")
        pid, t = start_program(binary, home, [cfg], term)
        try:
            session(t, port)
        except RuntimeError:
            pass
        status = finish(pid, t, "crawl to its end")
        check("exit status", status == 0, "status %s" % status)

        targets = requested(record)
        check("root path requested", "/" in targets, repr(targets))
        for page in ["/p%02d.html" % i for i in range(1, PAGES + 1)] + ["/extra.html"]:
            check("requested", page in targets, "%s not in %r" % (page, targets))
        stored = [name for _, _, names in os.walk(os.path.join(home, "mirror")) for name in names]
        # The page in transfer while the depth changed is kept.
        for name in ("p01.html", "extra.html"):
            check("stored", name in stored, "%s not in %r" % (name, stored))
        for name in ("locindex.html", "mapindex.html"):
            path = os.path.join(home, "mirror", name)
            text = open(path, "rb").read() if os.path.exists(path) else b""
            check("no interrupt", text and b"User interrupt" not in text, name)
    finally:
        clean_up(server, work)
    return report()


if __name__ == "__main__":
    sys.exit(main())
