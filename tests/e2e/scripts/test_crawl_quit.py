#!/usr/bin/env python3
"""The quit key during a crawl: the document whose response was still awaited
is given up at once and written, with the queue, after "# unretrieved
documents", and the logs end with the automatic stop."""
import argparse
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20.0
HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "tools", "scriptserver.py")
failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (label, detail))


def read_until(fd, marker, sofar=b""):
    out = sofar
    deadline = time.monotonic() + TIMEOUT
    while marker not in out and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:
            data = b""
        if not data:
            break
        out += data
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    a = ap.parse_args()
    binary = os.path.join(os.path.abspath(a.bin_dir), "ravelstan")
    work = tempfile.mkdtemp(prefix="crawlquit-")
    server = None
    try:
        sdir = os.path.join(work, "server")
        os.makedirs(sdir)
        page = b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>Page.</body></html>\n"
        with open(os.path.join(sdir, "page"), "wb") as f:
            f.write(page)
        with open(os.path.join(sdir, "routes"), "w") as f:
            f.write("GET /p1.html page delay=1.5\nGET /p2.html page\nGET /p3.html page\n")
        portfile = os.path.join(work, "port")
        server = subprocess.Popen([sys.executable, SERVER, "--dir", sdir, "--record",
                                   os.path.join(work, "requests"), "--port-file", portfile,
                                   "--max-seconds", "60", "--parent-pid", str(os.getpid())],
                                  stdin=subprocess.DEVNULL)
        deadline = time.time() + 10
        while not os.path.exists(portfile) and time.time() < deadline:
            time.sleep(0.05)
        port = open(portfile).read().strip()
        base = "http://localhost:%s" % port
        with open(os.path.join(work, "run.cfg"), "w") as f:
            f.write("interactive false\nuser tester@example.org\nsleep 0\nlocalpath mirror\n"
                    "mapfile localhost:%s site\nupdate-file true\n"
                    "add %s/p1.html\nadd %s/p2.html\nadd %s/p3.html\n" % (port, base, base, base))

        env = dict(os.environ)
        env.pop("ETC", None)
        env["TERM"] = "xterm"
        env["HOME"] = work
        env["TZ"] = "UTC"
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.execve(binary, [binary, "run.cfg"], env)
        out = read_until(fd, b"Current URL: " + base.encode() + b"/p1.html")
        check("first document", b"/p1.html" in out, repr(out[-400:]))
        os.write(fd, b"q")
        out = read_until(fd, b"\0never\0", out)
        deadline = time.monotonic() + TIMEOUT
        status = None
        while time.monotonic() < deadline:
            done, st = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(st)
                break
            time.sleep(0.05)
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            failures.append("did not end after the quit key")
        check("exit status", status == 0, "status %s" % status)
        check("sanitizer", b"Sanitizer" not in out and b"runtime error" not in out, out.decode("latin-1")[-2000:])

        update = open(os.path.join(work, "mirror", "update.cfg")).read()
        want = ("# File configurations\nFileCaseFormat none\nFATFormat FALSE\n#\n"
                "mapfile localhost:%s site\n"
                "# unretrieved documents\n"
                "update 1 html %s/p1.html\n"
                "update 1 html %s/p2.html\n"
                "update 1 html %s/p3.html\n" % (port, base, base, base))
        check("update file", update == want, "got %r, want %r" % (update, want))
        log = open(os.path.join(work, "mirror", "locindex.html")).read()
        check("quit logged", "<br><B>User quit.</B><br>" in log, log[-800:])
        check("stop logged", "<br><B>Automatic stop.</B>" in log, log[-800:])
        requests = sorted(os.listdir(os.path.join(work, "requests")))
        check("requests", len(requests) == 2, "%d requests (robots.txt and the first page)" % len(requests))
        # The stopped document was not stored.
        check("not stored", not os.path.exists(os.path.join(work, "mirror", "site", "p1.html")))
    finally:
        if server is not None:
            server.kill()
            server.wait()
        if failures:
            print("scratch folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("FAIL test_crawl_quit\n" + "\n".join(failures))
        return 1
    print("ok test_crawl_quit")
    return 0


if __name__ == "__main__":
    sys.exit(main())
