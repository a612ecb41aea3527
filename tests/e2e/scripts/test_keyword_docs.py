#!/usr/bin/env python3
"""Every keyword ravelstan knows has its entry in the manual page (under
KEYWORDS) and its '#keyword' line in the full sample configuration, and every
keyword those two name is one ravelstan knows: the program itself is asked
(it warns about a keyword it does not know). Each failure says which keyword
is missing where."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
TABLE = "ravelstan/control/keywords.cpp"
MANUAL = "man/ravelstan.1"
SAMPLE = "examples/ravelstan.rc"


def read(rel):
    with open(os.path.join(SOURCE, rel), encoding="utf-8") as f:
        return f.read()


def known():
    """The keyword table: {"name", K_NAME} or {"name", K_NAME, V_KIND}."""
    return re.findall(r'\{"([^"]+)",\s*K_[A-Z0-9_]+\s*[,}]', read(TABLE))


def in_manual():
    """Keywords the manual describes: the first word of each .TP entry of the
    KEYWORDS section."""
    text = read(MANUAL)
    section = re.search(r"^\.SH KEYWORDS\n(.*?)^\.SH ", text, re.S | re.M)
    if not section:
        return []
    lines = section.group(1).split("\n")
    words = []
    for i, line in enumerate(lines):
        if line == ".TP" and i + 1 < len(lines):
            m = re.match(r"\.BI? (\S+)", lines[i + 1])
            if m:
                words.append(m.group(1).replace("\\-", "-").strip('"'))
    return words


def in_sample():
    """Keywords of the full sample: '#keyword ...' lines and live lines."""
    words = []
    for line in read(SAMPLE).split("\n"):
        m = re.match(r"#?([A-Za-z][A-Za-z0-9_-]*)(\s|:|$)", line)
        if m and not line.startswith("# "):
            words.append(m.group(1))
    return words


def unknown_to_program(binary, words):
    """The words the program itself warns about as unknown keywords."""
    with tempfile.TemporaryDirectory() as work:
        cfg = os.path.join(work, "all.cfg")
        with open(cfg, "w") as f:
            f.write("".join(w + "\n" for w in words))
        env = {k: v for k, v in os.environ.items() if k not in ("ETC", "TERM")}
        env["HOME"] = work
        # Values are left out: a known keyword may be refused for that, which
        # stops the run before anything is written; only unknown ones warn.
        proc = subprocess.run([binary, cfg], cwd=work, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
    return set(re.findall(r'unknown keyword "([^"]+)"', proc.stderr.decode("latin-1")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    binary = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "ravelstan")
    failures = []
    table = known()
    if len(table) < 40:
        failures.append("the keyword table was not found in %s (%d entries)" % (TABLE, len(table)))
    manual, sample = in_manual(), in_sample()
    lower = lambda words: {w.lower() for w in words}  # noqa: E731
    for word in table:
        if word.lower() not in lower(manual):
            failures.append("keyword %r (%s) has no entry in %s: add '.TP' and '.BI %s ...' under "
                            ".SH KEYWORDS" % (word, TABLE, MANUAL, word.replace("-", "\\-")))
        if word.lower() not in lower(sample):
            failures.append("keyword %r (%s) has no line in %s: add '#%s <default>' with a comment"
                            % (word, TABLE, SAMPLE, word))
    for where, words in ((MANUAL, manual), (SAMPLE, sample)):
        for word in sorted(set(words)):
            if word.lower() not in lower(table):
                failures.append("%s names keyword %r, which is not in %s" % (where, word, TABLE))
    # The table as the program reads it: none of these may be unknown to it.
    for word in sorted(unknown_to_program(binary, set(table) | set(manual) | set(sample))):
        where = [w for w, ws in ((TABLE, table), (MANUAL, manual), (SAMPLE, sample)) if word in ws]
        failures.append("ravelstan warns that %r (named in %s) is an unknown keyword"
                        % (word, ", ".join(where)))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
