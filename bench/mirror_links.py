#!/usr/bin/env python3
"""Measure a mirror of a real site and the server's access log of a run.

    mirror_links.py links MIRROR_ROOT SERVER [--skip NAME ...] [--list FILE]
    mirror_links.py log ACCESS_LOG
    mirror_links.py missing LOG_A LOG_B

links: every stored HTML and CSS file under MIRROR_ROOT is read and each
reference in it (href, src, srcset, poster, data, background, lowsrc, the
url() and @import of stylesheets, <style> blocks and style attributes) is
judged as a browser reading the copy from disk would: a fragment alone or
another host is left aside; a link to SERVER ("127.0.0.1:PORT") still points
at the server; a relative link must resolve (query and fragment dropped) to
a file. Prints "files bytes refs local server broken" and the most frequent
broken references.

log: counts the requests of a log written in the "bench" format of
site_bench.sh: "total get200 notmodified failed head".

missing: the documents LOG_A fetched (status 200) that LOG_B never did, by
kind: "total requisites", then examples.
"""
import collections
import html
import html.parser
import os
import re
import sys
import urllib.parse

URL_IN_CSS = re.compile(r"""url\(\s*(?:"([^"]*)"|'([^']*)'|([^)'"\s]*))\s*\)""", re.I)
IMPORT_IN_CSS = re.compile(r"""@import\s+(?:"([^"]*)"|'([^']*)')""", re.I)
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")
REF_ATTRS = {"href", "src", "poster", "data", "background", "lowsrc", "dynsrc"}
HTML_EXT = (".html", ".htm", ".shtml", ".xhtml")
REQUISITE_EXT = {".css", ".js", ".png", ".gif", ".jpg", ".jpeg", ".svg", ".ico", ".webp",
                 ".woff", ".woff2", ".ttf", ".eot", ".json", ".mp4", ".webm", ".ogg", ".mp3"}


def css_refs(text):
    for m in URL_IN_CSS.finditer(text):
        yield next(g for g in m.groups() if g is not None)
    for m in IMPORT_IN_CSS.finditer(text):
        yield m.group(1) if m.group(1) is not None else m.group(2)


class Refs(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.refs = []
        self.in_style = False

    def handle_starttag(self, tag, attrs):
        if tag == "style":
            self.in_style = True
        for name, value in attrs:
            if value is None:
                continue
            if name in REF_ATTRS:
                self.refs.append(value)
            elif name in ("srcset", "imagesrcset"):
                for part in value.split(","):
                    words = part.split()
                    if words:
                        self.refs.append(words[0])
            elif name == "style":
                self.refs.extend(css_refs(value))

    def handle_endtag(self, tag):
        if tag == "style":
            self.in_style = False

    def handle_data(self, data):
        if self.in_style:
            self.refs.extend(css_refs(data))


def refs_of(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    if path.lower().endswith(".css"):
        return list(css_refs(text))
    p = Refs()
    try:
        p.feed(text)
        p.close()
    except Exception:  # a page the parser gives up on still counts what it saw
        pass
    return p.refs


def judge(ref, here, server):
    """'skip', 'server', 'local' or 'broken'"""
    ref = html.unescape(ref).strip()
    if not ref or ref.startswith("#"):
        return "skip"
    if ref.startswith("//") or SCHEME.match(ref):
        u = urllib.parse.urlsplit(ref if not ref.startswith("//") else "http:" + ref)
        if u.scheme in ("http", "https") and u.netloc.lower() in (server, server.replace("127.0.0.1", "localhost")):
            return "server"
        return "skip"
    if ref.startswith("/"):
        return "broken"
    path = urllib.parse.unquote(re.split(r"[?#]", ref, 1)[0])
    if not path:
        return "skip"  # a query on the page itself
    target = os.path.normpath(os.path.join(os.path.dirname(here), path))
    return "local" if os.path.isfile(target) else "broken"


def links(root, server, skip, listing):
    files = size = nrefs = local = remote = broken = 0
    bad = collections.Counter()
    out = open(listing, "w") if listing else None
    for d, _dirs, names in os.walk(root):
        for n in names:
            path = os.path.join(d, n)
            if os.path.islink(path) or (d == root and n in skip):
                continue
            files += 1
            size += os.path.getsize(path)
            if not (n.lower().endswith(HTML_EXT) or n.lower().endswith(".css")):
                continue
            for ref in refs_of(path):
                v = judge(ref, path, server)
                if v == "skip":
                    continue
                nrefs += 1
                if v == "local":
                    local += 1
                elif v == "server":
                    remote += 1
                    if out:
                        out.write("server %s %s\n" % (os.path.relpath(path, root), ref))
                else:
                    broken += 1
                    bad[re.split(r"[?#]", ref, 1)[0]] += 1
                    if out:
                        out.write("broken %s %s\n" % (os.path.relpath(path, root), ref))
    print(files, size, nrefs, local, remote, broken)
    for ref, n in bad.most_common(5):
        print("    broken %6d x %s" % (n, ref))


def entries(log):
    # status bytes method "uri" "if-modified-since"
    for line in open(log, encoding="utf-8", errors="replace"):
        m = re.match(r'(\d+) (\d+) (\S+) "([^"]*)" "([^"]*)"', line)
        if m:
            yield int(m.group(1)), int(m.group(2)), m.group(3), m.group(4), m.group(5)


def count_log(log):
    total = get200 = notmod = failed = head = 0
    for status, _size, method, _uri, _ims in entries(log):
        total += 1
        if method == "HEAD":
            head += 1
        if status == 200 and method == "GET":
            get200 += 1
        elif status == 304:
            notmod += 1
        elif status >= 400:
            failed += 1
    print(total, get200, notmod, failed, head)


def fetched(log):
    seen = set()
    for status, _size, method, uri, _ims in entries(log):
        if status == 200 and method == "GET":
            if uri.endswith("/index.html"):
                uri = uri[: -len("index.html")]
            seen.add(uri)
    return seen


def missing(log_a, log_b):
    gone = sorted(fetched(log_a) - fetched(log_b))
    req = [u for u in gone if os.path.splitext(urllib.parse.urlsplit(u).path)[1].lower() in REQUISITE_EXT]
    print(len(gone), len(req))
    for u in (req + [u for u in gone if u not in req])[:8]:
        print("    only in the first: " + u)


def main():
    cmd = sys.argv[1]
    if cmd == "links":
        args = sys.argv[2:]
        root, server = args[0], args[1]
        skip, listing = set(), None
        i = 2
        while i < len(args):
            if args[i] == "--skip":
                skip.add(args[i + 1])
            elif args[i] == "--list":
                listing = args[i + 1]
            i += 2
        links(root, server, skip, listing)
    elif cmd == "log":
        count_log(sys.argv[2])
    elif cmd == "missing":
        missing(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
