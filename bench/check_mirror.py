#!/usr/bin/env python3
"""Check a mirror of the synthetic site of gen_site.py.

    check_mirror.py SITE_DIR HOST_DIR STYLE [COUNT_FILE]

SITE_DIR is the generated site (with .expected.json), HOST_DIR the folder of
the mirror that stands for the server's root, STYLE "ravelstan" (query
characters stored as '_') or "wget" (query kept in the file name).

Reports pages, query documents and images stored, and, over every reference
of every stored page: how many point at a local file that exists, how many
were left pointing at the server, and how many point at nothing. Exits 1 when
a page or image is missing or a reference is broken or left remote.
A site made with --dead: a reference to a missing page must point at the
server (counted as repaired). A site made with --styles: the stylesheets,
script and their images must be stored (under any name that begins with
theirs), and the references in stored stylesheets resolve too.
COUNT_FILE, when given, receives the number of documents stored.
"""
import json
import os
import re
import sys

REF = re.compile(r'''(?:href|src)\s*=\s*"([^"]*)"''', re.I)
CSS_REF = re.compile(r'''url\(\s*["']?([^"')]*)["']?\s*\)|@import\s+["']([^"']*)["']''', re.I)


def local_query_name(path, style):
    head, last = path.rsplit("/", 1)
    if style == "ravelstan":
        last = re.sub(r"[^A-Za-z0-9@#^_.\-]", "_", last)
    return head + "/" + last


def main():
    site, host, style = sys.argv[1], sys.argv[2], sys.argv[3]
    exp = json.load(open(os.path.join(site, ".expected.json")))
    missing = []
    pages = [p for p in exp["pages"]]
    docs = pages + [local_query_name(q, style) for q in exp["queries"]]
    found = 0
    for i, p in enumerate(docs):
        if not os.path.isfile(host + p) and i >= len(pages):
            # an offline copy gives a query document its extension at the end
            d, name = os.path.split(host + p)
            alt = [f for f in os.listdir(d) if f.startswith(name + ".")] if os.path.isdir(d) else []
            if alt:
                docs[i] = p = p + alt[0][len(name):]
        if os.path.isfile(host + p):
            found += 1
        else:
            missing.append(p)
    img_found = sum(os.path.isfile(host + i) for i in exp["images"])
    for i in exp["images"]:
        if not os.path.isfile(host + i):
            missing.append(i)

    dead = set(exp.get("dead", []))
    styles = exp.get("styles", [])
    style_found = 0
    for st in styles:
        d, name = os.path.split(host + st)
        if os.path.isdir(d) and any(f.startswith(name) for f in os.listdir(d)):
            style_found += 1
        else:
            missing.append(st)
    files = [(host + p, REF) for p in docs]
    if styles:
        for d, _, names in os.walk(host):
            files += [(os.path.join(d, n), CSS_REF) for n in names if ".css" in n]

    ok = remote = broken = repaired = 0
    broken_examples = []
    remote_examples = []
    for f, pattern in files:
        if not os.path.isfile(f):
            continue
        p = f[len(host):]
        text = open(f, encoding="utf-8", errors="replace").read()
        for ref in pattern.findall(text):
            if isinstance(ref, tuple):
                ref = ref[0] or ref[1]
            target = ref.split("#", 1)[0]
            if target == "":
                ok += 1
                continue
            if re.match(r"[a-z]+:", target, re.I):
                if re.sub(r"^[a-z]+://[^/]*", "", target, flags=re.I) in dead:
                    repaired += 1
                    continue
                remote += 1
                if len(remote_examples) < 5:
                    remote_examples.append("%s: %s" % (p, ref))
                continue
            if target.startswith("/"):
                broken += 1
                if len(broken_examples) < 5:
                    broken_examples.append("%s: %s (absolute)" % (p, ref))
                continue
            dest = os.path.normpath(os.path.join(os.path.dirname(f), target.replace("%3F", "?")))
            if os.path.isfile(dest):
                ok += 1
            else:
                broken += 1
                if len(broken_examples) < 5:
                    broken_examples.append("%s: %s" % (p, ref))

    extra = ""
    if styles:
        extra += ", styles %d/%d" % (style_found, len(styles))
    if dead:
        extra += ", %d to missing pages repaired" % repaired
    print("  %s mirror: documents %d/%d (pages %d, query documents %d), images %d/%d%s; "
          "references: %d local, %d remote, %d broken"
          % (style, found, len(docs), len(pages), len(exp["queries"]), img_found,
             len(exp["images"]), extra, ok, remote, broken))
    for m in missing[:5]:
        print("    missing: " + m)
    for b in broken_examples:
        print("    broken: " + b)
    for r in remote_examples:
        print("    remote: " + r)
    if len(sys.argv) > 4:
        with open(sys.argv[4], "w") as f:
            f.write("%d\n" % found)
    sys.exit(1 if missing or broken or remote else 0)


if __name__ == "__main__":
    main()
