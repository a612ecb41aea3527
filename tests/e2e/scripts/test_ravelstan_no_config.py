#!/usr/bin/env python3
"""ravelstan with no environment file anywhere and no argument: it says so,
then asks on the screen (here: an empty standard input) and stores nothing
outside its working directory."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

NO_FILES = b"\n  No configuration files found.\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    a = ap.parse_args()
    binary = os.path.join(os.path.abspath(a.bin_dir), "ravelstan")
    work = tempfile.mkdtemp(prefix="rvln-noconf-")
    if any(os.path.exists(p) for p in ("/etc/.rvlnrc", "/etc/.ravelstanrc",
                                       "/etc/local/.rvlnrc", "/etc/local/.ravelstanrc")):
        print("SKIP: a system-wide environment file exists")
        return 0
    env = {k: v for k, v in os.environ.items() if k not in ("ETC", "TERM")}
    env["HOME"] = work
    env["TZ"] = "UTC"
    try:
        proc = subprocess.run([binary], cwd=work, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        out = proc.stdout
        failures = []
        banner_end = out.find(b"Ravelstan/3.500 for Solaris\n")
        if banner_end < 0:
            failures.append("no version line")
        at = out.find(NO_FILES)
        if at < 0 or at < banner_end:
            failures.append("missing %r after the version line" % NO_FILES)
        if out.count(b"No configuration files found.") != 1:
            failures.append("message not shown exactly once")
        if b"Configuring from:" in out:
            failures.append("a file was read")
        if b"Enter starting URL: " not in out[at:]:
            failures.append("the run did not turn to the interactive questions")
        if proc.returncode != 255:
            failures.append("exit status %d, expected 255 (nothing to retrieve)" % proc.returncode)
        # Nothing was typed, so no local path: only the remote log, here.
        if os.path.exists(os.path.join(work, "locindex.html")):
            failures.append("a local log was written without a local path")
        for data in (proc.stdout, proc.stderr):
            if b"Sanitizer" in data or b"runtime error:" in data:
                failures.append("sanitizer report:\n" + data.decode("latin-1")[-3000:])
        if failures:
            print("FAIL\n" + "\n".join(failures))
            print("--- stdout\n" + out.decode("latin-1"))
            print("--- stderr\n" + proc.stderr.decode("latin-1"))
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
