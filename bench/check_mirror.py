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
COUNT_FILE, when given, receives the number of documents stored.
"""
import json
import os
import re
import sys

REF = re.compile(r'''(?:href|src)\s*=\s*"([^"]*)"''', re.I)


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
    for p in docs:
        if os.path.isfile(host + p):
            found += 1
        else:
            missing.append(p)
    img_found = sum(os.path.isfile(host + i) for i in exp["images"])
    for i in exp["images"]:
        if not os.path.isfile(host + i):
            missing.append(i)

    ok = remote = broken = 0
    broken_examples = []
    remote_examples = []
    for p in docs:
        f = host + p
        if not os.path.isfile(f):
            continue
        text = open(f, encoding="utf-8", errors="replace").read()
        for ref in REF.findall(text):
            target = ref.split("#", 1)[0]
            if target == "":
                ok += 1
                continue
            if re.match(r"[a-z]+:", target, re.I):
                remote += 1
                if len(remote_examples) < 5:
                    remote_examples.append("%s: %s" % (p, ref))
                continue
            if target.startswith("/"):
                broken += 1
                if len(broken_examples) < 5:
                    broken_examples.append("%s: %s (absolute)" % (p, ref))
                continue
            dest = os.path.normpath(os.path.join(os.path.dirname(f), target))
            if os.path.isfile(dest):
                ok += 1
            else:
                broken += 1
                if len(broken_examples) < 5:
                    broken_examples.append("%s: %s" % (p, ref))

    print("  %s mirror: documents %d/%d (pages %d, query documents %d), images %d/%d; "
          "references: %d local, %d remote, %d broken"
          % (style, found, len(docs), len(pages), len(exp["queries"]), img_found,
             len(exp["images"]), ok, remote, broken))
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
