#!/usr/bin/env python3
"""A transfer stopped half way never replaces the mirror's copy: the
interrupt key, then SIGTERM, during a body that never ends. The previous
copy stays as it was, no temporary file is left, the logs say the document
was not stored, and (interrupt key) the update file lists it after
"# unretrieved documents" while the rest of the run goes on."""
import argparse
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from keys_common import (check, clean_up, failures, finish, report,  # noqa: E402
                         start_program, terminal_type, SERVER)
import subprocess  # noqa: E402

OLD = "<html>the previous good copy</html>\n"


def serve(work):
    sdir = os.path.join(work, "server")
    os.makedirs(sdir)
    with open(os.path.join(sdir, "index"), "w") as f:
        f.write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                '<html><body><a href="page.html">p</a> <a href="other.html">o</a></body></html>\n')
    with open(os.path.join(sdir, "page"), "w") as f:
        f.write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>the new copy, cut")
    with open(os.path.join(sdir, "other"), "w") as f:
        f.write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>other</html>\n")
    with open(os.path.join(sdir, "routes"), "w") as f:
        f.write("GET /index.html index\nGET /page.html page endless=4000\nGET /other.html other\n")
    port_file = os.path.join(work, "port")
    proc = subprocess.Popen([sys.executable, SERVER, "--dir", sdir, "--record",
                             os.path.join(work, "requests"), "--port-file", port_file,
                             "--max-seconds", "60", "--parent-pid", str(os.getpid())])
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if os.path.exists(port_file) and open(port_file).read().strip():
            return proc, int(open(port_file).read().strip())
        time.sleep(0.05)
    proc.kill()
    raise RuntimeError("the scripted server did not start")


def prepare(home, port):
    site = os.path.join(home, "mirror", "site")
    os.makedirs(site)
    with open(os.path.join(site, "page.html"), "w") as f:
        f.write(OLD)
    os.utime(os.path.join(site, "page.html"), (1000000000, 1000000000))
    with open(os.path.join(home, "run.cfg"), "w") as f:
        f.write("interactive false\nuser tester@example.org\nsleep 0\nlocalpath mirror\n"
                "mapfile localhost:%d site\nfileoverwrite always\nupdate-file true\nrestrictdepth 0\n"
                "add http://localhost:%d/index.html\n" % (port, port))
    return site


def previous_copy_kept(label, site):
    page = os.path.join(site, "page.html")
    check(label, open(page).read() == OLD, "page.html now %r" % open(page).read())
    check(label, os.stat(page).st_mtime == 1000000000, "page.html was touched")
    left = [n for n in os.listdir(site) if n.startswith(".")]
    check(label, not left, "left behind: %r" % left)


def run(binary, work, term, port, sig):
    home = os.path.join(work, "key" if sig is None else "signal")
    site = prepare(home, port)
    pid, t = start_program(binary, home, ["run.cfg"], term)
    t.wait("transfer under way", b"Current URL: http://localhost:%d/page.html" % port)
    t.drain(0.5)
    label = "interrupt key" if sig is None else "SIGTERM"
    if sig is None:
        t.type(b"i")
    else:
        os.kill(pid, sig)
    status = finish(pid, t, label)
    previous_copy_kept(label, site)
    log = open(os.path.join(home, "mirror", "locindex.html")).read()
    update = open(os.path.join(home, "mirror", "update.cfg")).read()
    if sig is None:
        check(label, status == 0, "status %s" % status)
        check(label, "*** Transfer stopped.  Document not stored." in log, log[-1500:])
        check(label, update.endswith("update 1 html http://localhost:%d/index.html\n"
                                     "update 2 html http://localhost:%d/other.html\n"
                                     "# unretrieved documents\n"
                                     "update 2 html http://localhost:%d/page.html\n" % (port, port, port)),
              repr(update))
        check(label, os.path.exists(os.path.join(site, "other.html")), "the run went on")
    else:
        check(label, status == sig, "status %s" % status)
        check(label, "page.html" not in update, repr(update))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    a = ap.parse_args()
    binary = os.path.join(os.path.abspath(a.bin_dir), "ravelstan")
    term = terminal_type()
    if term is None:
        print("no terminal description found; nothing to test")
        return 0
    work = tempfile.mkdtemp(prefix="interrupted-")
    server = None
    try:
        server, port = serve(work)
        run(binary, work, term, port, None)
        run(binary, work, term, port, signal.SIGTERM)
    except RuntimeError:
        pass
    finally:
        clean_up(server, work)
    return report()


if __name__ == "__main__":
    sys.exit(main())
