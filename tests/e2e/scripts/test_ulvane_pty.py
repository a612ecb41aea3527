#!/usr/bin/env python3
"""ulvane driven through a pseudo-terminal, checked against Python's base64."""
import argparse
import base64
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time

STEP_TIMEOUT = 10.0
BANNER = b"Ulvane 1.0: Base64 encoding for Basic WWW-Authentication\n"
NAME_PROMPT = b"Enter user name: "
PASS_PROMPT = b"Enter password: "
RESULT = b"  base64 encoded: "


class Session:
    """ulvane on a pty of its own; output processing off so the bytes seen
    are the bytes written."""

    def __init__(self, binary, icrnl=True):
        pid, fd = pty.fork()
        if pid == 0:
            attrs = termios.tcgetattr(0)
            attrs[1] &= ~termios.OPOST
            if not icrnl:
                attrs[0] &= ~termios.ICRNL
            termios.tcsetattr(0, termios.TCSANOW, attrs)
            try:
                os.execv(binary, [binary])
            finally:
                os._exit(127)
        self.pid, self.fd, self.out = pid, fd, b""

    def read_until(self, marker):
        deadline = time.monotonic() + STEP_TIMEOUT
        while marker not in self.out:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %r; got %r" % (marker, self.out))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    raise AssertionError("output ended before %r; got %r" % (marker, self.out))
                self.out += data

    def send(self, data):
        os.write(self.fd, data)

    def finish(self):
        """Reads to the end; returns (status, transcript)."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                os.kill(self.pid, signal.SIGKILL)
                raise AssertionError("ulvane did not end; got %r" % self.out)
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                data = b""
            if not data:
                break
            self.out += data
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status), self.out


def run(binary, name, password, ending=b"\n", icrnl=True):
    s = Session(binary, icrnl)
    s.read_until(NAME_PROMPT)
    s.send(name + ending)
    s.read_until(PASS_PROMPT)
    s.send(password + b"\n")
    return s.finish()


failures = []


def wait_echo_off(s):
    """The prompt is written before echo goes off; wait for the latter."""
    deadline = time.monotonic() + STEP_TIMEOUT
    while termios.tcgetattr(s.fd)[3] & termios.ECHO and time.monotonic() < deadline:
        time.sleep(0.01)


def check(label, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (label, detail))


def expect_encoded(binary, label, name, password, joined, **kw):
    status, out = run(binary, name, password, **kw)
    check(label, status == 0, "status %d" % status)
    check(label, out.startswith(BANNER), "banner: %r" % out[:80])
    lines = out.split(b"\n")
    check(label, lines[3] == b"", "empty line after the two notice lines: %r" % out)
    want = RESULT + base64.b64encode(joined) + b"\n"
    check(label, out.endswith(want), "want %r at the end of %r" % (want, out))
    check(label, not out.endswith(b"\n\n"), "single line feed at the end: %r" % out)
    encoded = out[out.rfind(RESULT) + len(RESULT):-1]
    check(label, len(encoded) % 4 == 0, "length %d" % len(encoded))
    after_prompt = out[out.find(PASS_PROMPT) + len(PASS_PROMPT):out.rfind(RESULT)]
    if password:
        check(label, password not in after_prompt, "password echoed: %r" % out)


def expect_refused(binary, label, name, password, ask_password=True):
    s = Session(binary)
    s.read_until(NAME_PROMPT)
    s.send(name + b"\n")
    if ask_password:
        s.read_until(PASS_PROMPT)
        s.send(password + b"\n")
    status, out = s.finish()
    check(label, status == 1, "status %d" % status)
    check(label, b"too long" in out, "message: %r" % out)
    check(label, RESULT not in out, "no result line: %r" % out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    binary = os.path.join(ap.parse_args().bin_dir, "ulvane")

    expect_encoded(binary, "plain", b"bob", b"secret", b"bob:secret")
    expect_encoded(binary, "empty password", b"alice", b"", b"alice:")
    expect_encoded(binary, "padding 1", b"ab", b"", b"ab:")
    expect_encoded(binary, "empty user name", b"", b"open sesame", b":open sesame")
    expect_encoded(binary, "both empty", b"", b"", b":")
    # The CR must reach the program: the terminal then ends the line at the LF,
    # which stays unread and is not taken for the password.
    expect_encoded(binary, "CR LF", b"bob", b"pw", b"bob:pw", ending=b"\r\n", icrnl=False)
    expect_encoded(binary, "high octets", b"J\xc3\xb6rg", b"p\xe4\xff\x80\xfess",
                   b"J\xc3\xb6rg:p\xe4\xff\x80\xfess")
    expect_encoded(binary, "spaces kept", b" a b ", b" c ", b" a b : c ")
    # 255 characters in all is the most that fits.
    expect_encoded(binary, "longest", b"u" * 100, b"p" * 154, b"u" * 100 + b":" + b"p" * 154)
    expect_refused(binary, "password too long", b"u" * 100, b"p" * 155)
    expect_refused(binary, "name too long", b"n" * 300, b"", ask_password=False)

    # Ended at the password prompt: echo comes back on.
    s = Session(binary)
    s.read_until(NAME_PROMPT)
    s.send(b"bob\n")
    s.read_until(PASS_PROMPT)
    wait_echo_off(s)
    check("SIGTERM at the prompt", not termios.tcgetattr(s.fd)[3] & termios.ECHO, "echo off while asking")
    os.kill(s.pid, signal.SIGTERM)
    _, status = os.waitpid(s.pid, 0)
    check("SIGTERM at the prompt", termios.tcgetattr(s.fd)[3] & termios.ECHO, "echo restored")
    check("SIGTERM at the prompt", os.waitstatus_to_exitcode(status) == 128 + 15,
          "status %d" % os.waitstatus_to_exitcode(status))
    os.close(s.fd)

    # The interrupt key at the password prompt ends the program quietly, even
    # half way through the password, and echo comes back on.
    for typed in (b"\x03", b"se\x03cret\n"):
        label = "interrupt key %r" % typed
        s = Session(binary)
        s.read_until(NAME_PROMPT)
        s.send(b"bob\n")
        s.read_until(PASS_PROMPT)
        wait_echo_off(s)
        s.send(typed)
        status, out = s.finish()
        check(label, status == 2, "status %d" % status)
        check(label, out.endswith(PASS_PROMPT), "nothing after the prompt: %r" % out)

    # Without a terminal there is nobody to type a password: standard input
    # is not read for it.
    proc = subprocess.run([binary], input=b"dora\nsecret\n", capture_output=True,
                          timeout=STEP_TIMEOUT, start_new_session=True)
    check("no terminal", proc.returncode == 1, "status %d" % proc.returncode)
    check("no terminal", proc.stderr == b"ulvane: no terminal to read the password from\n",
          repr(proc.stderr))
    check("no terminal", RESULT not in proc.stdout, repr(proc.stdout))

    for f in failures:
        print("FAIL", f)
    print("%s: %d failures" % (os.path.basename(sys.argv[0]), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
