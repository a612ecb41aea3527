#!/usr/bin/env python3
"""Compares, page by page over tests/tarnik/corpus, what tarnik with the
bundled rules reports with what tidy reports.

    bench/tarnik_vs_tidy.py [--tarnik PATH] [--tidy PATH]

A fault page is "found" by a checker that reports anything on it (each page
holds one fault), found "at its line" when a report names the fault's line
(for faults seen only at the end of the document, the line where the fault
begins, when the page names one with origin=), and "near" it when a report
names a line at most two away.  Any report on a clean page is a false alarm.
tidy's Info lines are not counted; the last column counts the messages.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
RULES = os.path.join(ROOT, "tarnik", "rules", "default.rules")
CORPUS = os.path.join(ROOT, "tests", "tarnik", "corpus")
TIMEOUT = 60

HEADER = re.compile(r"<!--\s*(fault|clean)\b(.*?):")
TIDY_LINE = re.compile(r"line (\d+) column \d+ - (\w+):")


def header(path):
    with open(path, "rb") as f:
        first = f.readline().decode("latin-1")
    m = HEADER.match(first)
    info = {"kind": m.group(1) if m else "?", "args": [], "line": None, "miss": False,
            "alarm": False}
    for key, value in re.findall(r'(\w[\w-]*)(?:=("[^"]*"|\S+))?', m.group(2) if m else ""):
        value = value.strip('"')
        if key == "line" and value != "end":
            info["line"] = value
        elif key == "origin" and info["line"] is None:
            info["line"] = value
        elif key == "args":
            info["args"] = value.split(",")
        elif key == "known-miss":
            info["miss"] = True
        elif key == "known-alarm":
            info["alarm"] = True
    return info


def tarnik_report(tarnik, name, args):
    p = subprocess.run([tarnik, RULES, name] + args, cwd=CORPUS, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)
    lines = set()
    count = 0
    for out in p.stdout.decode("latin-1").splitlines():
        count += 1
        m = re.match(re.escape(name) + r":(\d+):", out)
        if m:
            lines.add(m.group(1))
    return count, lines


def tidy_report(tidy, name):
    p = subprocess.run([tidy, "-q", "-e", name], cwd=CORPUS, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)
    lines = set()
    count = 0
    for out in p.stderr.decode("latin-1").splitlines():
        m = TIDY_LINE.match(out)
        if m and m.group(2) != "Info":
            count += 1
            lines.add(m.group(1))
    return count, lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarnik", default=os.path.join(ROOT, "build", "tarnik"))
    ap.add_argument("--tidy", default=shutil.which("tidy") or "tidy")
    opts = ap.parse_args()
    tarnik = os.path.abspath(opts.tarnik)
    if not os.access(tarnik, os.X_OK):
        sys.exit("no tarnik at %s (give --tarnik)" % tarnik)
    if not shutil.which(opts.tidy):
        sys.exit("no tidy (apt-get install tidy)")

    def mark(count, lines, want, kind):
        if kind == "clean":
            return "ALARM" if count else "ok"
        if not count:
            return "-"
        if want is None:
            return "found"
        if want in lines:
            return "line"
        return "near" if any(abs(int(l) - int(want)) <= 2 for l in lines) else "found"

    pages = sorted(n for n in os.listdir(CORPUS) if n.endswith(".html"))
    totals = {"faults": 0, "lined": 0, "clean": 0}
    score = {t: {"found": 0, "line": 0, "near": 0, "alarm": 0, "messages": 0}
             for t in ("tarnik", "tidy")}
    print("%-28s %-6s %-5s  %-7s %-7s" % ("page", "kind", "line", "tarnik", "tidy"))
    for name in pages:
        info = header(os.path.join(CORPUS, name))
        kind, want = info["kind"], info["line"]
        results = {"tarnik": tarnik_report(tarnik, name, info["args"]),
                   "tidy": tidy_report(opts.tidy, name)}
        if kind == "clean":
            totals["clean"] += 1
        else:
            totals["faults"] += 1
            if want is not None:
                totals["lined"] += 1
        row = []
        for tool in ("tarnik", "tidy"):
            m = mark(*results[tool], want, kind)
            row.append(m)
            score[tool]["messages"] += results[tool][0]
            if m == "ALARM":
                score[tool]["alarm"] += 1
            elif m in ("found", "line", "near"):
                score[tool]["found"] += 1
                if m in ("line", "near"):
                    score[tool]["near"] += 1
                if m == "line":
                    score[tool]["line"] += 1
        note = " (known miss)" if info["miss"] else " (known false alarm)" if info["alarm"] else ""
        where = "" if kind == "clean" else want or "end"
        print("%-28s %-6s %-5s  %-7s %-7s%s" % (name[:-5], kind, where, row[0], row[1], note))
    print()
    print("%d fault pages (%d with a line), %d clean pages" % (totals["faults"], totals["lined"], totals["clean"]))
    print("%-8s %12s %16s %16s %14s %9s" % ("", "faults found", "at their line", "within 2 lines",
                                             "false alarms", "messages"))
    for tool in ("tarnik", "tidy"):
        s = score[tool]
        print("%-8s %7d/%-4d %11d/%-4d %11d/%-4d %9d/%-4d %9d" % (
            tool, s["found"], totals["faults"], s["line"], totals["lined"], s["near"],
            totals["lined"], s["alarm"], totals["clean"], s["messages"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
