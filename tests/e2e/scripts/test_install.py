#!/usr/bin/env python3
"""cmake --install puts the programs, manual pages, tarnik's rules and the
sample environment files in place; the samples use only keywords ravelstan
knows; every sample starts a run that reads it without a
complaint (all requests go to a local stand-in proxy, nothing leaves the
machine), and the refresh sample takes up the mirror sample's update file."""
import argparse
import http.server
import os
import re
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SAMPLES = ["ravelstan.rc", "mirror-site.rc", "map-site.rc", "refresh.rc"]
SITE = "http://localhost:8080"

PAGE = (b"<html><head><title>Start</title></head><body>\n"
        b"<a href=\"page2.html\">next</a> <a href=\"paper.pdf\">paper</a>\n"
        b"<img src=\"logo.gif\" alt=\"logo\">\n"
        b"</body></html>\n")
PAGE2 = b"<html><head><title>Two</title></head><body>Two</body></html>\n"
LOGO = b"GIF89a\x01\x00\x01\x00\x00\x00\x00;"
PDF = b"%PDF-1.0\n%%EOF\n"
MODIFIED = "Sun, 06 Nov 1994 08:49:37 GMT"

failures = []


def fail(msg):
    failures.append(msg)


class Proxy(http.server.BaseHTTPRequestHandler):
    """Answers every request as if it were the site: a start page with a link
    and an image, 304 when asked If-Modified-Since."""
    protocol_version = "HTTP/1.0"
    requests = []

    def log_message(self, *args):
        pass

    def reply(self, body_wanted):
        Proxy.requests.append((self.command, self.path, dict(self.headers)))
        path = self.path
        if path.startswith(SITE):
            path = path[len(SITE):]
        if self.headers.get("If-Modified-Since"):
            self.send_response(304)
            self.end_headers()
            return
        if path in ("/", "/index.html"):
            kind, body = "text/html", PAGE
        elif path == "/page2.html":
            kind, body = "text/html", PAGE2
        elif path == "/logo.gif":
            kind, body = "image/gif", LOGO
        elif path == "/paper.pdf":
            kind, body = "application/pdf", PDF
        else:
            self.send_response(404)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Last-Modified", MODIFIED)
        self.end_headers()
        if body_wanted:
            self.wfile.write(body)

    def do_GET(self):
        self.reply(True)

    def do_HEAD(self):
        self.reply(False)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def keywords():
    """The keyword table of the configuration reader."""
    with open(os.path.join(SOURCE, "ravelstan", "control", "keywords.cpp")) as f:
        text = f.read()
    found = re.findall(r'\{"([^"]+)",\s*K_[A-Z0-9_]+\s*[,}]', text)
    if len(found) < 40:
        fail("keyword table not found in keywords.cpp (%d entries)" % len(found))
    return found


def check_tree(prefix):
    for prog in ("ravelstan", "tarnik", "ulvane"):
        path = os.path.join(prefix, "bin", prog)
        if not os.access(path, os.X_OK):
            fail("not installed or not executable: bin/" + prog)
        page = os.path.join(prefix, "share", "man", "man1", prog + ".1")
        if not os.path.isfile(page):
            fail("manual page missing: share/man/man1/%s.1" % prog)
    rules = os.path.join(prefix, "share", "tarnik", "default.rules")
    with open(os.path.join(SOURCE, "tarnik", "rules", "default.rules"), "rb") as f:
        wanted = f.read()
    if not os.path.isfile(rules) or open(rules, "rb").read() != wanted:
        fail("share/tarnik/default.rules missing or not the bundled rules")
    if not os.path.isfile(os.path.join(prefix, "share", "doc", "tarnik", "tarnik-rules.md")):
        fail("share/doc/tarnik/tarnik-rules.md missing")
    for name in SAMPLES:
        if not os.path.isfile(os.path.join(prefix, "share", "doc", "ravelstan", name)):
            fail("sample missing: share/doc/ravelstan/" + name)


def check_pages(prefix, words):
    man1 = os.path.join(prefix, "share", "man", "man1")
    pages = {}
    for prog in ("ravelstan", "tarnik", "ulvane"):
        path = os.path.join(man1, prog + ".1")
        if not os.path.isfile(path):
            return
        pages[prog] = open(path, encoding="utf-8").read()
        if not pages[prog].startswith(".TH "):
            fail(prog + ".1 does not start with .TH")
        if shutil.which("groff"):
            proc = subprocess.run(["groff", "-man", "-Tutf8", "-ww", path],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
            if proc.returncode != 0 or proc.stderr:
                fail("groff warns about %s.1:\n%s" % (prog, proc.stderr.decode("latin-1")))
    # Installed pages name the installed rules file and samples.
    rules = os.path.join(prefix, "share", "tarnik", "default.rules")
    if rules not in pages["tarnik"]:
        fail("tarnik.1 does not name the installed rules file " + rules)
    if os.path.join(prefix, "share", "doc", "ravelstan") not in pages["ravelstan"]:
        fail("ravelstan.1 does not name the installed samples")
    # Which keywords the page and the full sample name: test_keyword_docs.py.


def check_samples(prefix, words):
    known = {w.lower() for w in words}
    docs = os.path.join(prefix, "share", "doc", "ravelstan")
    for name in SAMPLES:
        for n, line in enumerate(open(os.path.join(docs, name)), 1):
            text = line.strip()
            if name == "ravelstan.rc" and re.match(r"#[A-Za-z]", text):
                text = text[1:]
            if not text or text.startswith("#"):
                continue
            word = text.split()[0].rstrip(":").lower()
            if word not in known:
                fail("%s:%d: unknown keyword %r (ravelstan ignores it silently)" % (name, n, word))


def run(binary, work, files, port, keep_localpath):
    """ravelstan with the given files and a last one that sends everything to
    the stand-in proxy and bounds the run."""
    last = os.path.join(work, "last.rc")
    with open(last, "w") as f:
        f.write("interactive false\nsleep 0\nrestrictduration 0:02\n")
        f.write("proxyhost 127.0.0.1\nproxyport %d\n" % port)
        if keep_localpath:
            f.write("localpath %s\n" % os.path.join(work, "mirror"))
    env = {k: v for k, v in os.environ.items() if k not in ("ETC", "TERM")}
    env["HOME"] = work
    env["TZ"] = "UTC"
    Proxy.requests = []
    try:
        proc = subprocess.run([binary] + files + [last], cwd=work, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=90)
    except subprocess.TimeoutExpired:
        fail("%s: ravelstan did not end within 90 seconds" % files[0])
        return None
    out = proc.stdout.decode("latin-1")
    err = proc.stderr.decode("latin-1")
    label = os.path.basename(files[0])
    problems = []
    for path in files:
        if ("Configuring from: " + path) not in out:
            problems.append("not read: " + path)
    if "Unable to open" in out + err:
        problems.append("'Unable to open' shown")
    if "Warning" in err or "ERROR" in err:
        problems.append("complaints on standard error")
    if "Sanitizer" in out + err or "runtime error:" in out + err:
        problems.append("sanitizer report")
    if proc.returncode != 0:
        problems.append("exit status %d" % proc.returncode)
    if not Proxy.requests:
        problems.append("no request reached the proxy")
    for method, target, _ in Proxy.requests:
        if not target.startswith(SITE + "/"):
            problems.append("request %s %s is not for the sample's site" % (method, target))
    if problems:
        fail("%s: %s\n--- stdout\n%s\n--- stderr\n%s" % (label, "; ".join(problems),
                                                        out[-3000:], err[-3000:]))
    return proc


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    a = ap.parse_args()
    bin_dir = os.path.abspath(a.bin_dir)
    tmp = tempfile.mkdtemp(prefix="rvln-install-")
    server = Server(("127.0.0.1", 0), Proxy)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    try:
        prefix = os.path.join(tmp, "prefix")
        proc = subprocess.run(["cmake", "--install", bin_dir, "--prefix", prefix],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if proc.returncode != 0:
            print("FAIL: cmake --install:\n" + proc.stdout.decode("latin-1"))
            return 1
        words = keywords()
        check_tree(prefix)
        check_pages(prefix, words)
        check_samples(prefix, words)
        if failures:
            raise SystemExit
        ravelstan = os.path.join(prefix, "bin", "ravelstan")
        docs = os.path.join(prefix, "share", "doc", "ravelstan")

        # The installed checker with its installed rules.
        page = os.path.join(tmp, "page.html")
        with open(page, "w") as f:
            f.write("<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n"
                    "<img src=\"a.gif\">\n</body></html>\n")
        proc = subprocess.run([os.path.join(prefix, "bin", "tarnik"),
                               os.path.join(prefix, "share", "tarnik", "default.rules"), page],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if proc.returncode != 0 or b"page.html:3: <img> lacks the ALT attribute" not in proc.stdout:
            fail("installed tarnik and rules: status %d, output %r" % (proc.returncode, proc.stdout))

        # Mirror, then refresh from its update file.
        work = os.path.join(tmp, "mirror-run")
        os.mkdir(work)
        run(ravelstan, work, [os.path.join(docs, "mirror-site.rc")], port, True)
        site = os.path.join(work, "mirror", "localhost_8080")
        for name in ("index.html", "page2.html", "logo.gif", "paper.pdf"):
            if not os.path.isfile(os.path.join(site, name)):
                fail("mirror-site.rc: %s not stored" % name)
        update = os.path.join(work, "mirror", "update.cfg")
        if not os.path.isfile(update) or \
                ("update 1 html %s/" % SITE) not in open(update).read():
            fail("mirror-site.rc: no update file naming the start page")
        if not os.path.isfile(os.path.join(work, "mirror", "locindex.html")):
            fail("mirror-site.rc: no local log")
        if os.path.isfile(update):
            run(ravelstan, work, [os.path.join(docs, "refresh.rc"), update], port, True)
            asked = [t for m, t, h in Proxy.requests if "If-Modified-Since" in h]
            if len(asked) < 4:
                fail("refresh.rc: expected the four stored documents asked for with "
                     "If-Modified-Since, got %r" % [(m, t) for m, t, h in Proxy.requests])
            if not os.path.isfile(os.path.join(site, "index.html")):
                fail("refresh.rc: the unchanged start page was lost")
            if not os.path.isfile(update) or "update 1 html" not in open(update).read():
                fail("refresh.rc: no fresh update file")

        # Map: nothing stored, the remote log in the current directory.
        work = os.path.join(tmp, "map-run")
        os.mkdir(work)
        run(ravelstan, work, [os.path.join(docs, "map-site.rc")], port, False)
        if not os.path.isfile(os.path.join(work, "mapindex.html")):
            fail("map-site.rc: no remote log in the current directory")
        if os.path.exists(os.path.join(work, "locindex.html")) or \
                os.path.exists(os.path.join(work, "localhost_8080")):
            fail("map-site.rc: something was stored")
        seen = [(m, t) for m, t, h in Proxy.requests]
        if ("GET", SITE + "/page2.html") not in seen or ("HEAD", SITE + "/paper.pdf") not in seen:
            fail("map-site.rc: pages not scanned or files not checked: %r" % seen)
        if any(t.endswith("/logo.gif") for m, t in seen):
            fail("map-site.rc: an image was requested: %r" % seen)

        # The full sample with every setting line switched on.
        work = os.path.join(tmp, "full-run")
        os.mkdir(work)
        full = os.path.join(work, "all-on.rc")
        with open(os.path.join(docs, "ravelstan.rc")) as src, open(full, "w") as dst:
            for line in src:
                dst.write(line[1:] if re.match(r"#[A-Za-z]", line) else line)
        run(ravelstan, work, [os.path.join(docs, "ravelstan.rc"), full], port, True)
    except SystemExit:
        pass
    finally:
        server.shutdown()
        server.server_close()
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print("FAIL\n" + "\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
