#!/usr/bin/env python3
"""tarnik with the bundled rules over the fault corpus.

Each corpus page says in its first line what it holds:
  <!-- fault line=N|end key="TEXT" [origin=N] [also=N,...] [tarnik-line=N]
       [args=A,...] [known-miss]: ... -->
  <!-- clean [args=A,...] [known-alarm]: ... -->
A fault page must get a message holding TEXT at line N (or, for line=end, a
message without a line), and messages at no other line but those of also=;
tarnik-line= names the line tarnik reports a fault at when that is not the
fault's own line (origin= serves bench/tarnik_vs_tidy.py only).
A clean page must get no message at all.  known-miss pages are faults the
rules cannot see, known-alarm pages clean pages they misread; both are only
run (bench/tarnik_vs_tidy.py lists them).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
RULES = os.path.join(ROOT, "tarnik", "rules", "default.rules")
CORPUS = os.path.join(ROOT, "tests", "tarnik", "corpus")
TIMEOUT = 30

HEADER = re.compile(r"<!--\s*(fault|clean)\b(.*?):")


def header(path):
    with open(path, "rb") as f:
        first = f.readline().decode("latin-1")
    m = HEADER.match(first)
    if not m:
        raise AssertionError("%s: first line names no fault" % path)
    info = {"kind": m.group(1), "args": [], "also": [], "miss": False, "alarm": False}
    for word in re.findall(r'(\w[\w-]*)(?:=("[^"]*"|\S+))?', m.group(2)):
        key, value = word[0], word[1].strip('"')
        if key == "line":
            info["line"] = value
        elif key == "key":
            info["key"] = value
        elif key == "also":
            info["also"] = value.split(",")
        elif key == "args":
            info["args"] = value.split(",")
        elif key == "tarnik-line":
            info["tarnik-line"] = value
        elif key == "known-miss":
            info["miss"] = True
        elif key == "known-alarm":
            info["alarm"] = True
    return info


def run(tarnik, page, args=(), cwd=CORPUS):
    p = subprocess.run([tarnik, RULES, page] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def messages(name, out):
    """(line or None, text) for each output line 'name:N: text' or 'name: text'."""
    found = []
    for line in out.splitlines():
        if not line.startswith(name + ":"):
            raise AssertionError("unexpected output line %r" % line)
        rest = line[len(name) + 1:]
        m = re.match(r"(\d+): (.*)", rest)
        found.append((m.group(1), m.group(2)) if m else (None, rest.strip()))
    return found


def check_page(tarnik, name):
    info = header(os.path.join(CORPUS, name))
    status, out, err = run(tarnik, name, info["args"])
    if status != 0 or err:
        return "exit status %d, stderr %r" % (status, err)
    msgs = messages(name, out)
    if info["alarm"]:
        return None
    if info["kind"] == "clean":
        return "false alarm: %r" % out if msgs else None
    if info["miss"]:
        return None
    want = info.get("tarnik-line") or (None if info["line"] == "end" else info["line"])
    key = info["key"].lower()
    if not any(line == want and key in text.lower() for line, text in msgs):
        return "no message with %r at line %s; got %r" % (info["key"], info["line"], out)
    stray = [m for m in msgs if m[0] is not None and m[0] != want and m[0] not in info["also"]]
    if stray:
        return "messages at other lines: %r" % stray
    return None


def check_switches(tarnik):
    """URL, HTTP and VERBOSE switches of the bundled rules."""
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        def page(name, data):
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)

        html = (b"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n"
                b"<TITLE>t</TITLE>\r\n<P><IMG SRC=\"a.gif\">\r\n")
        page("saved.txt", b"http://www.example.com/a.html\n"
             b"HTTP/1.0 200 OK\r\nServer: test\r\nContent-Type: text/html\r\n\r\n" + html)
        page("image.txt", b"HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\nGIF89a")
        page("good.html", html.replace(b"<IMG SRC=\"a.gif\">", b"<IMG SRC=\"a.gif\" ALT=\"\">"))
        page("binary.html", b"\x00\x01\x02GIF89a")
        page("old.html", b"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
             b"<TITLE>t</TITLE>\n<BODY BGCOLOR=\"white\">\n<CENTER><FONT SIZE=\"2\">x</FONT></CENTER>\n"
             b"<FORM><P><INPUT NAME=\"q\"></FORM>\n<section><p>new</section>\n")

        cases = [
            ("saved.txt", ["URL", "HTTP"], 0,
             "http://www.example.com/a.html:3: <IMG> lacks the ALT attribute (its alternative text)\n"),
            ("image.txt", ["HTTP"], 0,
             "image.txt: not an HTML document, Content-Type image/gif; nothing checked\n"),
            ("binary.html", [], 0, "binary.html: not an HTML document; nothing checked\n"),
            ("good.html", ["VERBOSE"], 0, "Checking good.html\ngood.html: no faults found\n"),
            ("good.html", ["VERBOSE=0"], 0, ""),
            ("missing.html", [], 255, ""),
            ("old.html", [], 0,
             "old.html:5: <FORM> lacks the required ACTION attribute\n"
             "old.html:6: <section> is not an HTML element\n"),
            ("old.html", ["HTML5"], 0, ""),
            ("old.html", ["STRICT"], 0,
             "old.html:3: <BODY> has the BGCOLOR attribute, deprecated in HTML 4 Strict\n"
             "old.html:4: <CENTER> is deprecated in HTML 4 Strict\n"
             "old.html:4: <FONT> is deprecated in HTML 4 Strict\n"
             "old.html:5: <FORM> lacks the required ACTION attribute\n"
             "old.html:6: <section> is not an HTML element\n"),
        ]
        for name, args, status, expected in cases:
            got_status, out, _ = run(tarnik, name, args, cwd=tmp)
            if got_status != status or out != expected:
                failures.append("%s %s: status %d, output %r; expected %d, %r"
                                % (name, " ".join(args), got_status, out, status, expected))
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    opts = ap.parse_args()
    tarnik = os.path.abspath(os.path.join(opts.bin_dir, "tarnik"))
    if not os.access(tarnik, os.X_OK):
        print("tarnik not built in %s" % opts.bin_dir)
        return 1
    pages = sorted(n for n in os.listdir(CORPUS) if n.endswith(".html"))
    failures = []
    for name in pages:
        problem = check_page(tarnik, name)
        if problem:
            failures.append("%s: %s" % (name, problem))
    failures += check_switches(tarnik)
    for f in failures:
        print("FAIL " + f)
    print("%d corpus pages, %d failures" % (len(pages), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
