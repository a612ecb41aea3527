#!/usr/bin/env python3
"""Scripted HTTP server for the tests: loopback only, replies given byte for byte.

routes file lines:
    METHOD TARGET REPLYFILE [delay=SECONDS] [cut=BYTES] [silent] [endless=BYTES]
Reply files may hold generators (see expand) so that big or binary replies
need not be kept in the repository.
Every request received is recorded byte for byte as RECORD/NNN (001 first).
The server ends by itself after --max-seconds, or when --parent-pid is gone.
"""
import argparse
import os
import random
import re
import socket
import sys
import threading
import time

HEAD_LIMIT = 1 << 20          # bytes of request header we are willing to buffer
DEFAULT_404 = b"HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html><body>Not found</body></html>\n"


# Generators in reply and expected files, expanded after the placeholders:
#   @REPEAT(COUNT,TEXT)@  TEXT written COUNT times (TEXT may not hold ")@")
#   @NOISE(COUNT,SEED)@   COUNT pseudo-random bytes, NULs included, never '<'
#   @BYTES(COUNT,SEED)@   COUNT pseudo-random bytes of any value
# In TEXT, \n, \r, \0, \\ and \xHH stand for those bytes; the count also
# accepts a product such as 100*50.
# Generators nest; the innermost are expanded first.
GENERATOR = re.compile(rb"@(REPEAT|NOISE|BYTES)\(([0-9*]+),((?:(?!@(?:REPEAT|NOISE|BYTES)\().)*?)\)@", re.S)
ESCAPE = re.compile(rb"\\(x[0-9a-fA-F]{2}|[nr0\\])")


def unescape(text):
    def one(m):
        e = m.group(1)
        if e[:1] == b"x":
            return bytes([int(e[1:], 16)])
        return {b"n": b"\n", b"r": b"\r", b"0": b"\0", b"\\": b"\\"}[e]
    return ESCAPE.sub(one, text)


def count_of(text):
    n = 1
    for f in text.split(b"*"):
        n *= int(f)
    return n


def noise(count, seed, allowed):
    rnd = random.Random(seed)
    return bytes(allowed[rnd.randrange(len(allowed))] for _ in range(count))


NOISE_ALLOWED = bytes(b for b in range(256) if b != ord("<"))
BYTES_ALLOWED = bytes(range(256))


def expand(data):
    if b"@" not in data:
        return data

    def one(m):
        kind, count = m.group(1), count_of(m.group(2))
        if kind == b"REPEAT":
            return unescape(m.group(3)) * count
        seed = m.group(3).decode("latin-1")
        return noise(count, seed, NOISE_ALLOWED if kind == b"NOISE" else BYTES_ALLOWED)
    while True:
        done = GENERATOR.sub(one, data)
        if done == data:
            return done
        data = done


def substitute(data, subs):
    for k, v in subs.items():
        data = data.replace(k.encode(), v.encode())
    return expand(data)


# Filler of an endless body: plain text lines, so that an HTML scanner finds
# nothing in them.
ENDLESS_LINE = b"endless body line 0123456789 abcdefghijklmnopqrstuvwxyz\n"


class Route:
    def __init__(self, method, target, reply, opts):
        self.method, self.target, self.reply = method, target, reply
        self.delay = 0.0
        self.cut = None
        self.silent = False
        self.endless = 0
        for o in opts:
            if o.startswith("delay="):
                self.delay = float(o[6:])
            elif o.startswith("cut="):
                self.cut = int(o[4:])
            elif o == "silent":
                self.silent = True
            elif o.startswith("endless="):
                self.endless = int(o[8:])
            else:
                raise ValueError("unknown route option " + o)


def load_routes(sdir, subs):
    routes = []
    path = os.path.join(sdir, "routes")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                parts = substitute(line.encode(), subs).decode().split()
                if len(parts) < 3:
                    raise ValueError("bad route line: " + line)
                routes.append(Route(parts[0], parts[1], parts[2], parts[3:]))
    return routes


class Server:
    def __init__(self, sdir, record, subs):
        self.sdir, self.record, self.subs = sdir, record, subs
        self.routes = []
        self.used = {}
        self.count = 0
        self.lock = threading.Lock()
        self.stop = False

    def pick(self, method, target):
        cands = [r for r in self.routes
                 if (r.method == "*" or r.method == method) and r.target == target]
        if not cands:
            return None
        key = (method if cands[0].method != "*" else "*", target)
        n = self.used.get(key, 0)
        self.used[key] = n + 1
        return cands[min(n, len(cands) - 1)]

    def reply_bytes(self, route):
        if route is None:
            dpath = os.path.join(self.sdir, "default")
            if os.path.exists(dpath):
                with open(dpath, "rb") as f:
                    return substitute(f.read(), self.subs)
            return DEFAULT_404
        with open(os.path.join(self.sdir, route.reply), "rb") as f:
            return substitute(f.read(), self.subs)

    def stream(self, conn, rate):
        """After the reply, filler lines at about RATE bytes a second until the
        client closes or the server stops."""
        chunk = ENDLESS_LINE * max(1, rate // (10 * len(ENDLESS_LINE)))
        while not self.stop:
            conn.sendall(chunk)
            time.sleep(0.1)

    def handle(self, conn):
        conn.settimeout(10)
        data = b""
        try:
            while b"\r\n\r\n" not in data and b"\n\n" not in data and len(data) < HEAD_LIMIT:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            # a body, when the client says it sends one
            head_end = data.find(b"\r\n\r\n")
            sep = 4
            if head_end < 0:
                head_end, sep = data.find(b"\n\n"), 2
            if head_end >= 0:
                head = data[:head_end].decode("latin-1")
                for line in head.splitlines()[1:]:
                    if line.lower().startswith("content-length:"):
                        try:
                            want = int(line.split(":", 1)[1])
                        except ValueError:
                            want = 0
                        while len(data) < head_end + sep + want:
                            chunk = conn.recv(65536)
                            if not chunk:
                                break
                            data += chunk
        except (socket.timeout, OSError):
            pass
        with self.lock:
            self.count += 1
            n = self.count
            with open(os.path.join(self.record, "%03d" % n), "wb") as f:
                f.write(data)
            first = data.split(b"\n", 1)[0].decode("latin-1").strip().split()
            method = first[0] if first else ""
            target = first[1] if len(first) > 1 else ""
            route = self.pick(method, target)
        try:
            if route is not None and route.delay:
                time.sleep(route.delay)
            if route is not None and route.silent:
                conn.settimeout(1)
                while not self.stop:
                    try:
                        if not conn.recv(4096):
                            break
                    except socket.timeout:
                        continue
                return
            body = self.reply_bytes(route)
            if route is not None and route.cut is not None:
                body = body[:route.cut]
            conn.sendall(body)
            if route is not None and route.endless:
                self.stream(conn, route.endless)
        except OSError:
            pass
        finally:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True, help="folder with routes and reply files")
    ap.add_argument("--record", required=True, help="folder where requests are recorded")
    ap.add_argument("--port-file", required=True, help="the chosen port is written here")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--max-seconds", type=float, default=120)
    ap.add_argument("--parent-pid", type=int, default=0)
    ap.add_argument("--subst", action="append", default=[], help="KEY=VALUE placeholder")
    a = ap.parse_args()

    os.makedirs(a.record, exist_ok=True)
    ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("127.0.0.1", a.port))
    ls.listen(64)
    port = ls.getsockname()[1]
    subs = {"@PORT@": str(port)}
    for kv in a.subst:
        k, _, v = kv.partition("=")
        subs[k] = v
    srv = Server(a.dir, a.record, subs)
    srv.routes = load_routes(a.dir, subs)
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, a.port_file)

    ls.settimeout(0.5)
    deadline = time.time() + a.max_seconds
    while time.time() < deadline:
        if a.parent_pid and not os.path.exists("/proc/%d" % a.parent_pid):
            break
        try:
            conn, _ = ls.accept()
        except socket.timeout:
            continue
        threading.Thread(target=srv.handle, args=(conn,), daemon=True).start()
    srv.stop = True
    ls.close()


if __name__ == "__main__":
    sys.exit(main())
