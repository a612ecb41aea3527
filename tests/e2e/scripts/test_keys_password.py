#!/usr/bin/env python3
"""A protected page met during a crawl in a pseudo-terminal: ravelstan asks
for the user name and the password of the server's realm, the password is
never shown, and the page is asked for again with those credentials."""
import argparse
import base64
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from keys_common import (clean_up, check, failures, finish, report, start_program,  # noqa: E402
                         start_server, terminal_type)

CHALLENGE = ("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Inner\"\r\n"
             "Content-Type: text/html\r\n\r\n<html><body>No.</body></html>\n")


def session(t, port):
    t.wait("start prompt", b"Enter starting URL: ")
    t.type(b"http://localhost:%d/index.html\r" % port)
    t.wait("local path prompt", b"[\"none\" for log files only]: ")
    t.type(b"mirror\r")
    t.wait("host prompt with its default", b"Host restriction [yes|no|host|.domain]: yes")
    t.type(b"\r")
    t.wait("subtree prompt", b"[yes|no|/path]: no")
    t.type(b"\r")
    t.wait("depth prompt", b"Enter maximum depth [0 for unlimited]: 1")
    t.type(b"\x7f2\r")
    t.wait("credentials prompt",
           b"\n\r\n\rPassword required for realm: \"Inner\"\n\r  Enter user name: ")
    # Enter before anything is typed does nothing; the name shows as typed.
    t.type(b"\r")
    t.type(b"bob\r")
    t.wait("user name echoed", b"bob\r\n")
    t.wait("password prompt", b"  Enter password: ")
    t.type(b"hunter2\r")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    binary = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "ravelstan")
    term = terminal_type()
    if term is None:
        print("no terminal description for xterm or vt100; skipped")
        return 0
    work = tempfile.mkdtemp(prefix="keys-pw-")
    server = None
    try:
        extra = "GET /secret.html challenge\nGET /secret.html page\n"
        server, port, record = start_server(work, 0, 0, extra,
                                            '<a href="secret.html">secret</a>\n')
        with open(os.path.join(work, "server", "challenge"), "w") as f:
            f.write(CHALLENGE)
        home = os.path.join(work, "home")
        os.makedirs(home)
        cfg = os.path.join(home, "keys.cfg")
        with open(cfg, "w") as f:
            f.write("user tester@example.org\nsleep 0\n")
        pid, t = start_program(binary, home, [cfg], term)
        try:
            session(t, port)
        except RuntimeError:
            pass
        status = finish(pid, t, "crawl to its end")
        check("exit status", status == 0, "status %s" % status)
        check("the password is never shown", b"hunter2" not in t.out,
              repr(t.out[-2000:]))

        asked = []
        for name in sorted(os.listdir(record)):
            with open(os.path.join(record, name), "rb") as f:
                data = f.read()
            if data.startswith(b"GET /secret.html "):
                asked.append(data)
        check("asked twice", len(asked) == 2, repr(asked))
        # The header name is not case sensitive; the credentials are.
        want = base64.b64encode(b"bob:hunter2")
        lines = asked[1].split(b"\r\n") if len(asked) == 2 else []
        check("second request carries the credentials",
              any(l.lower().startswith(b"authorization: basic ") and l[21:] == want for l in lines),
              repr(asked))
        check("first request carries none", asked and b"authorization" not in asked[0].lower(),
              repr(asked))
        stored = [name for _, _, names in os.walk(os.path.join(home, "mirror")) for name in names]
        check("the page is stored", "secret.html" in stored, repr(stored))
    finally:
        clean_up(server, work)
    return report()


if __name__ == "__main__":
    sys.exit(main())
