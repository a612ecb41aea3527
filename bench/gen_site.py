#!/usr/bin/env python3
"""Deterministic synthetic web site for the crawl benchmark.

    gen_site.py OUTDIR PAGES [SEED] [--styles] [--dead FRACTION]

Writes PAGES HTML pages (directory indexes included) under OUTDIR:

    /index.html                  links to every section, with and without '/'
    /sN/index.html               links to its directories
    /sN/dM/index.html            links to its pages
    /sN/dM/pK.html               content pages

Every page carries 10 to 40 links to other pages, written in the forms a real
site mixes: root-relative, relative, '../' relative, directory links with and
without their trailing slash, fragments, and query links to the section
indexes (?page=1 to ?page=3, each a document of its own). Pages share a pool of
images under /img/ and one logo per section. The same PAGES and SEED always give
the same bytes.

--styles gives every page what a page of today needs to display: a stylesheet
(with a query, an @import, url() images), a section stylesheet, a script and a
style attribute with an image. --dead FRACTION points that share of the random
links at pages the site does not have (for the end-of-run link repair). Without
them the bytes are those of earlier versions.

Also writes OUTDIR/.expected.json: the page paths, the query links used, the
files of the styles and the missing pages linked, for the mirror check of
crawl_bench.sh.
"""
import json
import os
import random
import sys

PAGES_PER_DIR = 40
DIRS_PER_SECTION = 10
IMAGES = 40
QUERY_PAGES = 3

GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04"
       b"\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")
PNG_HEAD = b"\x89PNG\r\n\x1a\n"

QUERIES = set()
DEAD = set()

# The options; their choices come from a generator of their own, so the
# default site stays the same.
OPTS = {"styles": False, "dead": 0.0}
OPT_RNG = random.Random(7)

SITE_CSS = """@import "base.css";
body { background: url(../img/bg.png) repeat-x; }
h1 { background-image: url("/img/i1.gif"); }
"""
BASE_CSS = """ul { list-style-image: url('../img/dot.gif'); }
"""
APP_JS = "document.documentElement.className = 'js';\n"
STYLE_FILES = ["/css/site.css", "/css/base.css", "/js/app.js", "/img/bg.png", "/img/dot.gif"]

WORDS = ("mirror local remote depth queue image server index page section "
         "archive notes report table entry summary figure draft list").split()


def layout(n):
    """Page paths in a fixed order: root, sections, directories, pages."""
    content = max(0, n - 1)
    # Directory indexes count as pages; solve for the number of directories.
    dirs = max(1, -(-content // (PAGES_PER_DIR + 1)))
    sections = max(1, -(-dirs // DIRS_PER_SECTION))
    while 1 + sections + dirs > n and dirs > 1:
        dirs -= 1
        sections = max(1, -(-dirs // DIRS_PER_SECTION))
    paths = ["/index.html"]
    sec_dirs = [[] for _ in range(sections)]
    for d in range(dirs):
        sec_dirs[d % sections].append(d)
    for s in range(sections):
        paths.append("/s%d/index.html" % s)
    dir_of = []
    for s in range(sections):
        for d in sec_dirs[s]:
            paths.append("/s%d/d%d/index.html" % (s, d))
            dir_of.append((s, d))
    left = n - len(paths)
    pages_in = {sd: [] for sd in dir_of}
    k = 0
    while left > 0:
        s, d = dir_of[k % len(dir_of)]
        p = "/s%d/d%d/p%d.html" % (s, d, k)
        paths.append(p)
        pages_in[(s, d)].append(p)
        k += 1
        left -= 1
    return paths[:n], sections, sec_dirs, pages_in


def rel(src, dst):
    """The relative reference from page src to path dst (both root-relative)."""
    sdir = src.rsplit("/", 1)[0].split("/")[1:]
    parts = dst.split("/")[1:]
    i = 0
    while i < len(sdir) and i < len(parts) - 1 and sdir[i] == parts[i]:
        i += 1
    up = len(sdir) - i
    return "../" * up + "/".join(parts[i:])


def ref(rng, src, dst):
    """One of several ways to write a link from src to dst."""
    r = rng.random()
    if r < 0.4:
        return dst
    out = rel(src, dst)
    if out.endswith("index.html") and rng.random() < 0.5:
        # a directory link, with or without its trailing slash
        out = out[: -len("index.html")]
        if out == "":
            out = "./"
        elif rng.random() < 0.5:
            out = out.rstrip("/") or "./"
    return out


def page_html(rng, path, title, fixed_links, paths, sections):
    sec = int(path.split("/")[1][1:]) if path.startswith("/s") else 0
    lines = ["<!DOCTYPE html>", "<html><head><title>%s</title>" % title]
    if OPTS["styles"]:
        lines += ['<link rel="stylesheet" href="%s?v=3">' % rel(path, "/css/site.css"),
                  '<link rel="stylesheet" href="/s%d/section.css">' % sec,
                  '<script src="%s"></script>' % rel(path, "/js/app.js")]
    lines += ['<meta charset="utf-8"></head>', "<body>",
              '<h1 id="top">%s</h1>' % title]
    if OPTS["styles"]:
        lines.append('<div style="background: url(/img/dot.gif)">&nbsp;</div>')
    logo = "/s%d/logo.png" % sec
    lines.append('<img src="%s" alt="logo">' % (rel(path, logo) if rng.random() < 0.5 else logo))
    for _ in range(rng.randint(2, 5)):
        img = "/img/i%d.gif" % rng.randrange(IMAGES)
        lines.append('<img src="%s" alt="">' % (rel(path, img) if rng.random() < 0.5 else img))
    lines.append("<ul>")
    links = list(fixed_links)
    for _ in range(rng.randint(10, 40)):
        dst = paths[rng.randrange(len(paths))]
        if OPTS["dead"] and OPT_RNG.random() < OPTS["dead"]:
            d = dst.rsplit("/", 1)[0] + "/gone%d.html" % OPT_RNG.randrange(1000)
            DEAD.add(d)
            dst = d
        h = ref(rng, path, dst)
        if rng.random() < 0.1:
            h += "#top"
        links.append(h)
    if rng.random() < 0.2:
        q = "/s%d/index.html?page=%d" % (rng.randrange(sections), rng.randint(1, QUERY_PAGES))
        QUERIES.add(q)
        links.append(q)
    for h in links:
        text = " ".join(rng.choice(WORDS) for _ in range(3))
        lines.append('<li><a href="%s">%s</a></li>' % (h, text))
    lines.append("</ul>")
    for _ in range(rng.randint(1, 4)):
        lines.append("<p>%s.</p>" % " ".join(rng.choice(WORDS) for _ in range(rng.randint(20, 60))))
    lines.append("</body></html>")
    return "\n".join(lines) + "\n"


def main():
    args = []
    argv = sys.argv[1:]
    while argv:
        a = argv.pop(0)
        if a == "--styles":
            OPTS["styles"] = True
        elif a == "--dead" and argv:
            OPTS["dead"] = float(argv.pop(0))
        else:
            args.append(a)
    if len(args) < 2:
        sys.exit("usage: gen_site.py OUTDIR PAGES [SEED] [--styles] [--dead FRACTION]")
    out, n = args[0], int(args[1])
    seed = int(args[2]) if len(args) > 2 else 1996
    if n < 2:
        sys.exit("gen_site.py: at least 2 pages")
    rng = random.Random(seed)
    paths, sections, sec_dirs, pages_in = layout(n)

    os.makedirs(os.path.join(out, "img"), exist_ok=True)
    for k in range(IMAGES):
        with open(os.path.join(out, "img", "i%d.gif" % k), "wb") as f:
            f.write(GIF + bytes([k]) * (200 + 37 * k))
    for s in range(sections):
        os.makedirs(os.path.join(out, "s%d" % s), exist_ok=True)
        with open(os.path.join(out, "s%d" % s, "logo.png"), "wb") as f:
            f.write(PNG_HEAD + bytes([s % 256]) * 600)
        if OPTS["styles"]:
            with open(os.path.join(out, "s%d" % s, "section.css"), "w") as f:
                f.write("h1 { background: url(logo.png) no-repeat; }\n")
    if OPTS["styles"]:
        os.makedirs(os.path.join(out, "css"), exist_ok=True)
        os.makedirs(os.path.join(out, "js"), exist_ok=True)
        for name, text in (("css/site.css", SITE_CSS), ("css/base.css", BASE_CSS), ("js/app.js", APP_JS)):
            with open(os.path.join(out, name), "w") as f:
                f.write(text)
        for name in ("img/bg.png", "img/dot.gif"):
            with open(os.path.join(out, name), "wb") as f:
                f.write((PNG_HEAD if name.endswith("png") else GIF) + b"\0" * 64)

    # Fixed links keep every page reachable whatever the random ones do.
    fixed = {"/index.html": []}
    for s in range(sections):
        fixed["/index.html"].append("s%d/" % s if s % 2 == 0 else "s%d" % s)
        fixed["/s%d/index.html" % s] = [("d%d/" % d if d % 2 else "d%d" % d) for d in sec_dirs[s]]
        for d in sec_dirs[s]:
            fixed["/s%d/d%d/index.html" % (s, d)] = [p.rsplit("/", 1)[1] for p in pages_in[(s, d)]]
    for p in paths:
        fl = fixed.get(p, [])
        title = "Page " + p
        full = os.path.join(out, p[1:])
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(page_html(rng, p, title, fl, paths, sections))

    queries = sorted(QUERIES)
    expected = {"pages": paths, "images": ["/img/i%d.gif" % k for k in range(IMAGES)] +
                ["/s%d/logo.png" % s for s in range(sections)], "queries": queries}
    if OPTS["styles"]:
        expected["styles"] = STYLE_FILES + ["/s%d/section.css" % s for s in range(sections)]
    if OPTS["dead"]:
        expected["dead"] = sorted(DEAD)
    with open(os.path.join(out, ".expected.json"), "w") as f:
        json.dump(expected, f)


if __name__ == "__main__":
    main()
