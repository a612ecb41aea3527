"""Shared pieces of the pseudo-terminal tests of ravelstan's keys: the
terminal reader, the scripted slow site and the run itself."""
import argparse
import os
import shutil
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "tools", "scriptserver.py")
TIMEOUT = 15.0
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


def make_site(sdir, pages, delay, extra="", links=""):
    """index.html linking to p01.html ... (each replied to after delay) and
    to the references in links, plus the lines of extra for the routes file."""
    os.makedirs(sdir)
    links += "".join('<a href="p%02d.html">page %d</a>\n' % (i, i) for i in range(1, pages + 1))
    with open(os.path.join(sdir, "index"), "w") as f:
        f.write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                "<html><body>\n%s</body></html>\n" % links)
    with open(os.path.join(sdir, "page"), "w") as f:
        f.write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                "<html><body><p>A slow page.</p></body></html>\n")
    with open(os.path.join(sdir, "routes"), "w") as f:
        f.write("GET /index.html index\n")
        for i in range(1, pages + 1):
            f.write("GET /p%02d.html page delay=%s\n" % (i, delay))
        f.write(extra)


def start_server(work, pages, delay, extra="", links=""):
    sdir = os.path.join(work, "server")
    record = os.path.join(work, "requests")
    os.makedirs(record)
    make_site(sdir, pages, delay, extra, links)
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


def terminal_type():
    return next((t for t in ("xterm", "vt100") if known_terminal(t)), None)


def prepare(prefix):
    """The command line's binary, a terminal type and a scratch folder; None
    (after saying so) when no terminal description is installed."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    binary = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "ravelstan")
    term = terminal_type()
    if term is None:
        print("no terminal description for xterm or vt100; skipped")
        return None
    return binary, term, tempfile.mkdtemp(prefix=prefix)


def start_program(binary, home, args, term):
    """ravelstan on a new pseudo-terminal in home; returns (pid, Terminal)."""
    env = {k: v for k, v in os.environ.items() if k not in ("ETC", "TERM")}
    env.update(HOME=home, TZ="UTC", TERM=term)
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(home)
            os.execve(binary, [binary] + args, env)
        finally:
            os._exit(127)
    return pid, Terminal(fd)


def finish(pid, t, label):
    """Waits (bounded) for the program to end; returns its exit status or
    None after killing it."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        t.drain(0.1)
        done, st = os.waitpid(pid, os.WNOHANG)
        if done:
            os.close(t.fd)
            check("sanitizers", b"Sanitizer" not in t.out and b"runtime error" not in t.out,
                  t.out.decode("latin-1")[-3000:])
            return os.waitstatus_to_exitcode(st)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(t.fd)
    failures.append("%s: the run did not end" % label)
    return None


def clean_up(server, work):
    """Stops the scripted server; keeps the scratch folder only after a failure."""
    if server:
        server.kill()
        server.wait()
    if failures:
        print("kept for inspection:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)


def report():
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0
