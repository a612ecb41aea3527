#!/usr/bin/env python3
"""Runs one end-to-end case folder against the real binary (see README.md)."""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "tools", "scriptserver.py")
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from scriptserver import expand  # noqa: E402  the reply generators


def subst(data, subs):
    for k, v in subs.items():
        data = data.replace(k.encode(), v.encode())
    return expand(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def is_text(data):
    return b"\0" not in data


def pattern_of(expected):
    """Expected bytes -> regex; @*@ stands for any run within one line."""
    parts = expected.split(b"@*@")
    return re.compile(b"[^\n]*?".join(re.escape(p) for p in parts) + b"\\Z", re.S)


def matches(expected, actual):
    if b"@*@" not in expected:
        return expected == actual
    return pattern_of(expected).match(actual) is not None


def unsubst(actual, subs, expected):
    """Actual output back in the form of an expected file: placeholders for
    the scratch folder, port and so on, and the expected lines with @*@ kept
    where they still match."""
    for k, v in sorted(subs.items(), key=lambda kv: -len(kv[1])):
        if v:
            actual = actual.replace(v.encode(), k.encode())
    wild = [l.strip(b"\r") for l in expected.split(b"\n") if b"@*@" in l]
    lines = []
    for line in actual.split(b"\n"):
        for w in wild:
            if pattern_of(w).match(line):
                line = w
                break
        lines.append(line)
    return b"\n".join(lines)


def show(label, expected, actual):
    def clip(b):
        t = b.decode("latin-1")
        return t if len(t) < 4000 else t[:4000] + "\n...[%d bytes]" % len(b)
    return "%s differs\n--- expected\n%s\n--- actual\n%s\n" % (label, clip(expected), clip(actual))


def copy_tree(src, dst, subs):
    for root, _dirs, files in os.walk(src):
        rel = os.path.relpath(root, src)
        target = os.path.join(dst, rel) if rel != "." else dst
        os.makedirs(target, exist_ok=True)
        for name in files:
            data = read(os.path.join(root, name))
            if is_text(data):
                data = subst(data, subs)
            with open(os.path.join(target, name), "wb") as f:
                f.write(data)
            shutil.copymode(os.path.join(root, name), os.path.join(target, name))


def server_options(sdir, private, subs):
    """server/options: "tls", "tls-name NAME" (repeatable), "ipv6"."""
    path = os.path.join(sdir, "options")
    args = []
    if not os.path.exists(path):
        return args
    for line in read(path).decode().splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "tls":
            tls = os.path.join(private, "tls")
            args += ["--tls-dir", tls]
            subs["@CAFILE@"] = os.path.join(tls, "ca.pem")
        elif words[0] == "tls-name":
            args += ["--tls-name", words[1]]
        elif words[0] == "ipv6":
            args += ["--ipv6"]
        else:
            raise ValueError("unknown server option " + line)
    return args


def start_server(case, work, subs):
    sdir = os.path.join(case, "server")
    record = os.path.join(work, ".requests")
    private = tempfile.mkdtemp(prefix="port-")
    portfile = os.path.join(private, "port")
    args = [sys.executable, SERVER, "--dir", sdir, "--record", record,
            "--port-file", portfile, "--max-seconds", "300",
            "--parent-pid", str(os.getpid())]
    args += server_options(sdir, private, subs)
    for k, v in subs.items():
        args += ["--subst", "%s=%s" % (k, v)]
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL)
    deadline = time.time() + 10
    while not os.path.exists(portfile):
        if time.time() > deadline or proc.poll() is not None:
            proc.kill()
            raise RuntimeError("scripted server did not start")
        time.sleep(0.05)
    with open(portfile) as f:
        port = f.read().strip()
    if os.path.exists(portfile + ".tls"):
        with open(portfile + ".tls") as f:
            subs["@TLSPORT@"] = f.read().strip()
    return proc, port, record


def make_links(text, work):
    """Lines "PATH -> TARGET" make symbolic links, "PATH fifo" FIFOs, under work."""
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        path, _, rest = line.partition(" ")
        full = os.path.join(work, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if rest.startswith("-> "):
            os.symlink(rest[3:], full)
        elif rest == "fifo":
            os.mkfifo(full)
        else:
            raise SystemExit("links: cannot read %r" % line)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder")
    ap.add_argument("--update", action="store_true",
                    help="rewrite the case's expect/stdout and expect/stderr from this run (review the diff)")
    ap.add_argument("case")
    a = ap.parse_args()
    case = os.path.abspath(a.case)
    program = os.path.basename(os.path.dirname(case))
    binary = os.path.join(os.path.abspath(a.bin_dir), program)
    work = tempfile.mkdtemp(prefix="e2e-%s-" % os.path.basename(case))
    subs = {"@CASE@": case, "@WORK@": work, "@BIN@": os.path.abspath(a.bin_dir)}
    failures = []
    server = None
    try:
        if os.path.isdir(os.path.join(case, "server")):
            server, port, record = start_server(case, work, subs)
            subs["@PORT@"] = port
        if os.path.isdir(os.path.join(case, "setup")):
            copy_tree(os.path.join(case, "setup"), work, subs)
        if os.path.exists(os.path.join(case, "links")):
            make_links(subst(read(os.path.join(case, "links")), subs).decode(), work)
        if os.path.exists(os.path.join(case, "setup-mtimes")):
            for line in read(os.path.join(case, "setup-mtimes")).decode().splitlines():
                if line.strip():
                    rel, when = line.rsplit(None, 1)
                    os.utime(os.path.join(work, rel), (int(when), int(when)))

        args = []
        if os.path.exists(os.path.join(case, "args")):
            text = subst(read(os.path.join(case, "args")), subs).decode()
            args = [l for l in text.split("\n") if l != ""]
        env = dict(os.environ)
        env.pop("ETC", None)
        env.pop("TERM", None)
        env["HOME"] = work
        env["TZ"] = "UTC"
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        if os.path.exists(os.path.join(case, "env")):
            for line in subst(read(os.path.join(case, "env")), subs).decode().splitlines():
                if "=" in line:
                    k, _, v = line.partition("=")
                    if v == "":
                        env.pop(k, None)
                    else:
                        env[k] = v
        stdin = b""
        has_stdin = os.path.exists(os.path.join(case, "stdin"))
        if has_stdin:
            stdin = subst(read(os.path.join(case, "stdin")), subs)
        timeout = 30
        if os.path.exists(os.path.join(case, "timeout")):
            timeout = float(read(os.path.join(case, "timeout")).strip())

        proc = subprocess.Popen([binary] + args, cwd=work, env=env,
                                stdin=subprocess.PIPE if has_stdin else subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            out, err = proc.communicate(stdin if has_stdin else None, timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
            failures.append("timed out after %gs" % timeout)
        status = proc.returncode
        if a.keep:
            with open(work + ".stdout", "wb") as f:
                f.write(out)

        exp = os.path.join(case, "expect")
        if os.path.exists(os.path.join(exp, "status")):
            want = int(read(os.path.join(exp, "status")).strip())
            if status != want:
                failures.append("exit status %s, expected %d" % (status, want))
        for name, actual in (("stdout", out), ("stderr", err)):
            p = os.path.join(exp, name)
            if os.path.exists(p):
                e = subst(read(p), subs)
                if a.update and not matches(e, actual):
                    new = unsubst(actual, subs, read(p))
                    with open(p, "wb") as f:
                        f.write(new)
                elif not matches(e, actual):
                    failures.append(show(name, e, actual))
        fdir = os.path.join(exp, "files")
        if os.path.isdir(fdir):
            for root, _d, files in os.walk(fdir):
                for name in files:
                    rel = os.path.relpath(os.path.join(root, name), fdir)
                    e = read(os.path.join(root, name))
                    if is_text(e):
                        e = subst(e, subs)
                    got = os.path.join(work, rel)
                    if not os.path.exists(got):
                        failures.append("missing file " + rel)
                    elif not matches(e, read(got)):
                        failures.append(show("file " + rel, e, read(got)))
        if os.path.exists(os.path.join(exp, "absent")):
            for rel in read(os.path.join(exp, "absent")).decode().splitlines():
                if rel.strip() and os.path.lexists(os.path.join(work, rel.strip())):
                    failures.append("file should not exist: " + rel.strip())
        only = os.path.join(exp, "only")
        if os.path.exists(only):
            allowed = {l.strip() for l in read(only).decode().splitlines() if l.strip()}
            for top in ("setup", os.path.join("expect", "files")):
                base = os.path.join(case, top)
                for root, _d, files in os.walk(base):
                    allowed.update(os.path.relpath(os.path.join(root, n), base) for n in files)
            for root, dirs, files in os.walk(work):
                if root == work and ".requests" in dirs:
                    dirs.remove(".requests")
                for n in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
                    rel = os.path.relpath(os.path.join(root, n), work)
                    if rel not in allowed:
                        failures.append("unexpected file: " + rel)
        rdir = os.path.join(exp, "requests")
        if os.path.exists(os.path.join(exp, "no_requests")) and server is not None:
            time.sleep(0.1)
            got = sorted(os.listdir(record)) if os.path.isdir(record) else []
            if got:
                failures.append("%d requests received, expected none" % len(got))
        if os.path.isdir(rdir):
            if server is not None:
                time.sleep(0.1)
            wanted = sorted(os.listdir(rdir))
            got = sorted(os.listdir(record)) if server is not None and os.path.isdir(record) else []
            if len(got) != len(wanted):
                failures.append("%d requests received, expected %d" % (len(got), len(wanted)))
            for name in wanted:
                e = subst(read(os.path.join(rdir, name)), subs)
                gp = os.path.join(record, name) if server is not None else ""
                if not gp or not os.path.exists(gp):
                    failures.append("request %s not received" % name)
                elif not matches(e, read(gp)):
                    failures.append(show("request " + name, e, read(gp)))
        if not failures:
            for name, data in (("stdout", out), ("stderr", err)):
                if b"Sanitizer" in data or b"runtime error:" in data:
                    failures.append("sanitizer report on %s:\n%s" % (name, data.decode("latin-1")[-4000:]))
    finally:
        if server is not None:
            server.kill()
            server.wait()
        if failures or a.keep:
            print("scratch folder kept: %s %s %s" % (work, subs.get("@PORT@", "-"), subs.get("@TLSPORT@", "-")))
        elif not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("FAIL %s\n%s" % (case, "\n".join(failures)))
        return 1
    print("ok %s" % os.path.basename(case))
    return 0


if __name__ == "__main__":
    sys.exit(main())
