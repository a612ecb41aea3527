#!/usr/bin/env python3
"""ravelstan in a pseudo-terminal, as a person meets it: the start-up dialogue
is answered, then keys are pressed while a slow site is crawled (help, V, S,
D, L with A and R, N, I, a pause key, Q), and the screen is read for the exact
texts. After Q the run stops and the rest of the queue is in the update file."""
import argparse
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "tools", "scriptserver.py")
TIMEOUT = 15.0
PAGES = 30
BOX_END = b"[Press enter to continue]\n\r-----------------------------------------"
failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (label, detail))
    return condition


def known_terminal(term):
    dirs = [os.environ.get("TERMINFO", ""), os.path.expanduser("~/.terminfo"),
            "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"]
    return any(d and os.path.exists(os.path.join(d, term[0], term)) for d in dirs)


class Terminal:
    """The master side of the program's pseudo-terminal; everything read is
    kept, and each wait looks only at what came after the previous one."""

    def __init__(self, fd):
        self.fd, self.out, self.mark = fd, b"", 0

    def wait(self, label, marker):
        deadline = time.monotonic() + TIMEOUT
        while marker not in self.out[self.mark:] and time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                continue
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                data = b""
            if not data:
                break
            self.out += data
        at = self.out.find(marker, self.mark)
        if not check(label, at >= 0, "no %r in %r" % (marker, self.out[self.mark:][-1500:])):
            raise RuntimeError(label)
        seen = self.out[self.mark:at + len(marker)]
        self.mark = at + len(marker)
        return seen

    def drain(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                continue
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            if not data:
                return
            self.out += data

    def type(self, text):
        os.write(self.fd, text)


def make_site(sdir):
    os.makedirs(sdir)
    links = "".join('<a href="p%02d.html">page %d</a>\n' % (i, i) for i in range(1, PAGES + 1))
    with open(os.path.join(sdir, "index"), "w") as f:
        f.write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                "<html><body>\n%s</body></html>\n" % links)
    with open(os.path.join(sdir, "page"), "w") as f:
        f.write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                "<html><body><p>A slow page.</p></body></html>\n")
    with open(os.path.join(sdir, "routes"), "w") as f:
        f.write("GET /index.html index\n")
        for i in range(1, PAGES + 1):
            f.write("GET /p%02d.html page delay=0.7\n" % i)


def start_server(work):
    sdir = os.path.join(work, "server")
    record = os.path.join(work, "requests")
    os.makedirs(record)
    make_site(sdir)
    port_file = os.path.join(work, "port")
    proc = subprocess.Popen([sys.executable, SERVER, "--dir", sdir, "--record", record,
                             "--port-file", port_file, "--max-seconds", "110",
                             "--parent-pid", str(os.getpid())])
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if os.path.exists(port_file) and open(port_file).read().strip():
            return proc, int(open(port_file).read().strip()), record
        time.sleep(0.05)
    proc.kill()
    raise RuntimeError("the scripted server did not start")


def requested(record):
    targets = []
    for name in sorted(os.listdir(record)):
        with open(os.path.join(record, name), "rb") as f:
            first = f.read().split(b"\r\n", 1)[0].split()
        if len(first) > 1:
            targets.append(first[1].decode())
    return targets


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
    t.type(b"\x15yes\r")
    t.wait("subtree prompt with its default",
           b"Should the host's subtree be restricted [yes|no|/path]: no")
    t.type(b"\r")
    t.wait("depth prompt with its default", b"Enter maximum depth [0 for unlimited]: 1")
    t.type(b"\x7f2\r")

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

    t.type(b"v")
    seen = t.wait("queue view", BOX_END)
    check("queue view", b"Processing Queue:\n\r  Images:\n\r  Maps:\n\r  Hypertext:\n\r"
          b"    ----- Depth 2\n\r    0  http://localhost:%d/p" % port in seen, repr(seen))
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
    term = next((t for t in ("xterm", "vt100") if known_terminal(t)), None)
    if term is None:
        print("no terminal description for xterm or vt100; skipped")
        return 0
    work = tempfile.mkdtemp(prefix="keys-")
    server = None
    pid = None
    try:
        server, port, record = start_server(work)
        home = os.path.join(work, "home")
        os.makedirs(home)
        cfg = os.path.join(home, "keys.cfg")
        with open(cfg, "w") as f:
            f.write("user tester@example.org\nsleep 0\nupdate-file true\n")
        env = {k: v for k, v in os.environ.items() if k not in ("ETC", "TERM")}
        env.update(HOME=home, TZ="UTC", TERM=term)
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(home)
                os.execve(binary, [binary, cfg], env)
            finally:
                os._exit(127)
        t = Terminal(fd)
        try:
            session(t, port, home)
        except RuntimeError:
            pass
        t.drain(0.2)
        deadline = time.monotonic() + TIMEOUT
        status = None
        while time.monotonic() < deadline:
            t.drain(0.1)
            done, st = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(st)
                break
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            failures.append("the run did not stop after q")
        else:
            check("exit status", status == 0, "status %s" % status)
        pid = None
        os.close(fd)
        check("sanitizers", b"Sanitizer" not in t.out and b"runtime error" not in t.out,
              t.out.decode("latin-1")[-3000:])

        mirror = os.path.join(home, "mirror")
        logs = b""
        for name in ("locindex.html", "mapindex.html"):
            path = os.path.join(mirror, name)
            text = open(path, "rb").read() if os.path.exists(path) else b""
            check("logs", b"<br><B>User quit.</B><br>" in text, "%s lacks the quit line" % name)
            check("logs", b"<br><B>Warning: User interrupt.</B>" in text,
                  "%s lacks the interrupt line" % name)
            logs += text
        targets = requested(record)
        pages = ["/p%02d.html" % i for i in range(1, PAGES + 1)]
        fetched = [p for p in pages if p in targets]
        check("the run stopped early", len(fetched) < PAGES,
              "every page was requested: %r" % targets)
        update = os.path.join(mirror, "update.cfg")
        text = open(update).read() if os.path.exists(update) else ""
        queued = ["/p%02d.html" % i for i in range(1, PAGES + 1)
                  if "html http://localhost:%d/p%02d.html\n" % (port, i) in text]
        left = [p for p in pages if p not in fetched]
        check("the rest of the queue is in the update file", left and set(left) <= set(queued),
              "not requested %r, update file:\n%s" % (left, text))
        for p in left:
            check("unretrieved pages are not stored",
                  not os.path.exists(os.path.join(mirror, "localhost_%d" % port, p[1:])) and
                  not any(os.path.exists(os.path.join(d, p[1:])) for d, _, _ in os.walk(mirror)),
                  p)
    finally:
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except OSError:
                pass
        if server:
            server.kill()
            server.wait()
        if failures:
            print("kept for inspection:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
