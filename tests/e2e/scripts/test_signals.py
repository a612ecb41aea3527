#!/usr/bin/env python3
"""SIGTERM and SIGINT end ravelstan through Abort with the signal's number as
exit status, with and without a terminal; Abort closes the logs."""
import argparse
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

TIMEOUT = 10.0
PROMPT = b"Enter starting URL: "
failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (label, detail))


def environment(home, term=None):
    env = dict(os.environ)
    env.pop("ETC", None)
    env.pop("TERM", None)
    if term:
        env["TERM"] = term
    env["HOME"] = home
    env["TZ"] = "UTC"
    return env


def read_until(fd, marker, sofar=b""):
    """Reads fd until marker shows up, the output ends or the time is up."""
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


def without_terminal(binary, home, sig, want):
    """Interactive by default and no terminal: the dialogue waits on a pipe
    that stays open, so the program blocks until the signal comes."""
    label = "no terminal, %s" % signal.Signals(sig).name
    proc = subprocess.Popen([binary], cwd=home, env=environment(home), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    try:
        out = read_until(proc.stdout.fileno(), PROMPT)
        check(label, PROMPT in out, "no prompt: %r" % out)
        check(label, out.startswith(b"Ravelstan/3.500 for Solaris\n"), "version line first: %r" % out[:40])
        proc.send_signal(sig)
        # Standard input stays open: only the signal may end the wait.
        read_until(proc.stdout.fileno(), b"\0never\0", out)
        proc.wait(timeout=TIMEOUT)
        proc.stdin.close()
        err = proc.stderr.read()
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        failures.append("%s: did not end" % label)
        return
    check(label, proc.returncode == want, "status %s, want %d" % (proc.returncode, want))
    check(label, b"Sanitizer" not in err and b"runtime error" not in err, err.decode("latin-1"))


def with_terminal(binary, home, term, curses):
    label = "terminal %s, SIGTERM" % term
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(home)
            os.execve(binary, [binary], environment(home, term))
        finally:
            os._exit(127)
    try:
        out = read_until(fd, PROMPT)
        check(label, PROMPT in out, "no prompt: %r" % out)
        modes = termios.tcgetattr(fd)[3]
        check(label, bool(modes & termios.ECHO) != curses, "echo off only under curses")
        os.kill(pid, signal.SIGTERM)
        out = read_until(fd, b"\0never\0", out)
        deadline = time.monotonic() + TIMEOUT
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        if not done:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            failures.append("%s: did not end" % label)
            return
        code = os.waitstatus_to_exitcode(status)
        check(label, code == 15, "status %d" % code)
        modes = termios.tcgetattr(fd)[3]
        check(label, modes & termios.ECHO and modes & termios.ICANON,
              "terminal modes restored")
        check(label, b"Sanitizer" not in out, out.decode("latin-1")[-2000:])
    finally:
        os.close(fd)


def abort_closes_logs(binary, home):
    """The failed start ends through Abort: both logs get the line and the
    execution summary."""
    label = "abort"
    mirror = os.path.join(home, "mirror")
    cfg = os.path.join(home, "quiet.cfg")
    with open(cfg, "w") as f:
        f.write("interactive false\nuser someone@example.invalid\nlocalpath %s\n" % mirror)
    proc = subprocess.run([binary, cfg], cwd=home, env=environment(home),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    check(label, proc.returncode == 255, "status %d" % proc.returncode)
    check(label, proc.stderr.startswith(b"ERROR: Unable to start Ravelstan/3.500\n"),
          repr(proc.stderr))
    for name in ("locindex.html", "mapindex.html"):
        path = os.path.join(mirror, name)
        text = open(path, "rb").read() if os.path.exists(path) else b""
        check(label, b"<br><b>Aborting.</b>" in text, "%s: %r" % (name, text))
        check(label, b"Execution summary" in text, "%s has the summary" % name)


def known_terminal(term):
    dirs = [os.environ.get("TERMINFO", ""), os.path.expanduser("~/.terminfo"),
            "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"]
    return any(d and os.path.exists(os.path.join(d, term[0], term)) for d in dirs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    binary = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "ravelstan")
    home = tempfile.mkdtemp(prefix="signals-")
    try:
        without_terminal(binary, home, signal.SIGTERM, 15)
        without_terminal(binary, home, signal.SIGINT, 2)
        with_terminal(binary, home, "xterm", known_terminal("xterm"))
        # A terminal type nobody knows: plain lines, still ended by the signal.
        with_terminal(binary, home, "no-such-terminal-type", False)
        abort_closes_logs(binary, home)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("%s: %d failures" % (os.path.basename(sys.argv[0]), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
