#!/usr/bin/env python3
"""tarnik and tidy on real pages: the HTML documentation of Debian packages.

    bench/tarnik_real_pages.py [--install] [--tarnik PATH] [--per-package N]
                               [--read K] [--speed MIB] [--list FILE]

--install     installs the documentation packages (and tidy) with apt-get
--per-package takes at most N pages of each package (default 25), chosen at
              random with a fixed seed, so every run sees the same pages
--read K      prints K of the pages taken, picked at random, with tarnik's
              messages on them (the first eight) and the lines around each,
              for a person to judge which are false alarms
--speed MIB   also times both checkers over MIB MiB of pages (default 50;
              0 leaves it out), one run per page, and their peak memory
--rounds N    times the checkers N times and keeps the best (default 3: the
              machine may be busy with other work); on each page the two
              run one after the other, so that load weighs on both alike
--list FILE   writes the pages taken, one per line

Prints per package the pages taken, the pages each checker reports
anything on and the messages per page (tidy's Info lines are not counted),
then the totals.  Use an optimised build of tarnik (RelWithDebInfo, no
sanitizers) for the speed figures.
"""
import argparse
import collections
import os
import random
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
RULES = os.path.join(ROOT, "tarnik", "rules", "default.rules")

# HTML documentation of many kinds: Sphinx, DocBook (HTML 4 and XHTML),
# Texinfo, hand-written pages of the 1990s, the web server's own manual.
PACKAGES = [
    "python3-doc", "debian-reference-en", "apache2-doc", "diffutils-doc",
    "exim4-doc-html", "docbook-xsl-doc-html", "gri-html-doc", "sgmls-doc",
    "db5.3-doc", "haproxy-doc", "bash-doc", "debian-faq",
    "developers-reference", "maint-guide",
]
TIDY_LINE = re.compile(r"line (\d+) column \d+ - (\w+):")
SEED = 1995


def install():
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", "tidy", "time"]
                   + PACKAGES, env=env, check=True, stdout=subprocess.DEVNULL)


def package_pages(package, depth=0):
    p = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
    if p.returncode != 0:
        return []
    pages = []
    for path in p.stdout.splitlines():
        if re.search(r"\.html?$", path) and os.path.isfile(path) and not os.path.islink(path):
            pages.append(path)
    if not pages and depth == 0:
        # python3-doc only depends on the package of the current version
        d = subprocess.run(["dpkg-query", "-W", "-f=${Depends}", package], capture_output=True,
                           text=True)
        for dep in re.findall(r"([a-z0-9.+-]+-doc)\b", d.stdout):
            pages += package_pages(dep, 1)
    return sorted(set(pages))


def tarnik_count(tarnik, page):
    p = subprocess.run([tarnik, RULES, page], capture_output=True, timeout=120)
    out = p.stdout.decode("latin-1").splitlines()
    return len(out), out


def tidy_count(page):
    p = subprocess.run(["tidy", "-q", "-e", page], capture_output=True, timeout=120)
    n = 0
    for line in p.stderr.decode("latin-1").splitlines():
        m = TIDY_LINE.match(line)
        if m and m.group(2) != "Info":
            n += 1
    return n


def context(page, line, around=2):
    try:
        with open(page, "rb") as f:
            lines = f.read().decode("latin-1").split("\n")
    except OSError:
        return []
    n = int(line)
    lo, hi = max(1, n - around), min(len(lines), n + around)
    return ["%6d%s %s" % (i, ">" if i == n else " ", lines[i - 1][:200]) for i in range(lo, hi + 1)]


def spawn(argv):
    """Runs argv with its output thrown away: wall seconds and cpu seconds of
    the run."""
    devnull = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=devnull)
    _, _, usage = os.wait4(pid, 0)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def peak(argv):
    """Peak memory of one run (MB), as GNU time sees it."""
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    return int(p.stderr.decode("latin-1").strip().splitlines()[-1]) / 1024.0


def timed(cmds, pages, rounds):
    """Each command once per page, the commands in turn on each page (so a
    busy machine weighs on all alike), rounds times: per command the best
    total wall and cpu seconds, and its peak memory on the five largest
    pages (MB)."""
    best = {}
    for _ in range(rounds):
        total = {name: [0.0, 0.0] for name in cmds}
        for page in pages:
            for name, cmd in cmds.items():
                wall, cpu = spawn(cmd + [page])
                total[name][0] += wall
                total[name][1] += cpu
        for name, t in total.items():
            old = best.get(name)
            best[name] = t if old is None else [min(old[0], t[0]), min(old[1], t[1])]
    largest = sorted(pages, key=os.path.getsize)[-5:]
    return {name: (t[0], t[1], max(peak(cmds[name] + [p]) for p in largest))
            for name, t in best.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--install", action="store_true")
    ap.add_argument("--tarnik", default=os.path.join(ROOT, "build", "tarnik"))
    ap.add_argument("--per-package", type=int, default=25)
    ap.add_argument("--read", type=int, default=0)
    ap.add_argument("--speed", type=int, default=50)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--list")
    opts = ap.parse_args()
    if opts.install:
        install()
    tarnik = os.path.abspath(opts.tarnik)
    if not os.access(tarnik, os.X_OK):
        sys.exit("no tarnik at %s (give --tarnik)" % tarnik)
    if not shutil.which("tidy"):
        sys.exit("no tidy (give --install)")

    rng = random.Random(SEED)
    every = {}
    taken = []
    for package in PACKAGES:
        pages = package_pages(package)
        every[package] = pages
        pick = pages if len(pages) <= opts.per_package else rng.sample(pages, opts.per_package)
        taken += [(package, p) for p in sorted(pick)]
    if not taken:
        sys.exit("no documentation pages installed (give --install)")
    if opts.list:
        with open(opts.list, "w") as f:
            f.writelines(p + "\n" for _, p in taken)

    rows = collections.OrderedDict()
    said = {}
    for package, page in taken:
        t, out = tarnik_count(tarnik, page)
        d = tidy_count(page)
        r = rows.setdefault(package, [0, 0, 0, 0, 0])
        r[0] += 1
        r[1] += t > 0
        r[2] += t
        r[3] += d > 0
        r[4] += d
        said[page] = out

    print("%-22s %5s  %14s %9s  %14s %9s" % ("package", "pages", "tarnik: pages", "msgs/page",
                                             "tidy: pages", "msgs/page"))
    total = [0, 0, 0, 0, 0]
    for package, r in rows.items():
        print("%-22s %5d  %14d %9.1f  %14d %9.1f" % (package, r[0], r[1], r[2] / r[0], r[3],
                                                     r[4] / r[0]))
        total = [a + b for a, b in zip(total, r)]
    print("%-22s %5d  %14d %9.1f  %14d %9.1f" % ("all", total[0], total[1], total[2] / total[0],
                                                 total[3], total[4] / total[0]))
    print("pages with a message: tarnik %.1f%%, tidy %.1f%%" % (100.0 * total[1] / total[0],
                                                              100.0 * total[3] / total[0]))

    if opts.read:
        pick = rng.sample([p for _, p in taken], min(opts.read, len(taken)))
        print("\n%d pages picked at random:" % len(pick))
        for page in pick:
            out = said[page]
            print("\n== %s: %d messages" % (page, len(out)))
            for line in out[:8]:
                print(line)
                m = re.match(r".*?:(\d+):", line)
                if m:
                    print("\n".join(context(page, m.group(1))))

    if opts.speed:
        pool = [p for pages in every.values() for p in pages]
        rng.shuffle(pool)
        chosen, size = [], 0
        for p in pool:
            if size >= opts.speed << 20:
                break
            chosen.append(p)
            size += os.path.getsize(p)
        print("\nspeed: %d pages, %.1f MiB, one run per page" % (len(chosen), size / 1048576.0))
        print("%-8s %9s %9s %10s   (best of %d rounds, the tools in turn on each page)" % (
            "tool", "wall (s)", "cpu (s)", "peak (MB)", opts.rounds))
        cmds = {"tarnik": [tarnik, RULES], "tidy": [shutil.which("tidy"), "-q", "-e"]}
        results = timed(cmds, chosen, opts.rounds)
        for name in ("tarnik", "tidy"):
            print("%-8s %9.2f %9.2f %10.1f" % ((name,) + results[name]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
