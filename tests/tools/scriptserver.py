#!/usr/bin/env python3
"""Scripted HTTP server for the tests: loopback only, replies given byte for byte.

routes file lines:
    METHOD TARGET REPLYFILE [delay=SECONDS] [cut=BYTES] [silent] [stall] [endless=BYTES]
Reply files may hold generators (see expand) so that big or binary replies
need not be kept in the repository.
Every request received is recorded byte for byte as RECORD/NNN (001 first).
With --tls-dir, a second listener speaks TLS with a certificate made at start
by the openssl command (a test CA of its own); a CONNECT answered with a 2xx
reply goes on as a TLS connection to this same server.
The server ends by itself after --max-seconds, or when --parent-pid is gone.
"""
import argparse
import os
import random
import re
import socket
import ssl
import subprocess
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
        self.stall = False
        self.endless = 0
        for o in opts:
            if o.startswith("delay="):
                self.delay = float(o[6:])
            elif o.startswith("cut="):
                self.cut = int(o[4:])
            elif o == "silent":
                self.silent = True
            elif o == "stall":
                self.stall = True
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
        self.tls = None           # server-side TLS context, when serving TLS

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

    def hold(self, conn):
        """Keeps the connection open, sending nothing, until the client closes
        it or the server stops."""
        conn.settimeout(1)
        while not self.stop:
            try:
                if not conn.recv(4096):
                    break
            except socket.timeout:
                continue

    def handle_tls(self, conn):
        try:
            conn.settimeout(10)
            conn = self.tls.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            # a client that refused the certificate: nothing to record
            conn.close()
            return
        self.handle(conn)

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
                self.hold(conn)
                return
            body = self.reply_bytes(route)
            if route is not None and route.cut is not None:
                body = body[:route.cut]
            conn.sendall(body)
            if method == "CONNECT" and re.match(rb"HTTP/\S+ 2", body) and self.tls is not None:
                # the tunnel leads to this same server, over TLS
                self.handle_tls(conn)
                return
            if route is not None and route.stall:
                self.hold(conn)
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


def make_certificates(folder, names):
    """A test CA and a server certificate for NAMES (host names and
    addresses), made with the openssl command into FOLDER: ca.pem,
    server.pem, server.key."""
    def run(*args):
        subprocess.run(["openssl"] + list(args), cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Scripted Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + names[0])
    alt = ",".join(("IP:" if re.match(r"^[0-9.]+$|:", n) else "DNS:") + n for n in names)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n" % alt)
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


def listen(family, host, port):
    ls = socket.socket(family, socket.SOCK_STREAM)
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        ls.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    ls.bind((host, port))
    ls.listen(64)
    return ls


def listeners(port, ipv6):
    """A listener on 127.0.0.1 (and [::1] on the same port with ipv6)."""
    for _ in range(20):
        ls = listen(socket.AF_INET, "127.0.0.1", port)
        if not ipv6:
            return [ls]
        try:
            return [ls, listen(socket.AF_INET6, "::1", ls.getsockname()[1])]
        except OSError:
            ls.close()
            if port:
                raise
    raise OSError("no port free on both 127.0.0.1 and ::1")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True, help="folder with routes and reply files")
    ap.add_argument("--record", required=True, help="folder where requests are recorded")
    ap.add_argument("--port-file", required=True, help="the chosen port is written here")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--max-seconds", type=float, default=120)
    ap.add_argument("--parent-pid", type=int, default=0)
    ap.add_argument("--subst", action="append", default=[], help="KEY=VALUE placeholder")
    ap.add_argument("--tls-dir", help="serve TLS too; the test CA and certificate are made here")
    ap.add_argument("--tls-name", action="append", default=[],
                    help="a name of the certificate (default localhost, 127.0.0.1, ::1)")
    ap.add_argument("--ipv6", action="store_true", help="listen on [::1] too, on the same ports")
    a = ap.parse_args()

    os.makedirs(a.record, exist_ok=True)
    socks = listeners(a.port, a.ipv6)
    port = socks[0].getsockname()[1]
    subs = {"@PORT@": str(port)}
    tls_context = None
    if a.tls_dir:
        os.makedirs(a.tls_dir, exist_ok=True)
        make_certificates(a.tls_dir, a.tls_name or ["localhost", "127.0.0.1", "::1"])
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(os.path.join(a.tls_dir, "server.pem"),
                                    os.path.join(a.tls_dir, "server.key"))
        tls_socks = listeners(0, a.ipv6)
        subs["@TLSPORT@"] = str(tls_socks[0].getsockname()[1])
        socks += [(s, "tls") for s in tls_socks]
    socks = [s if isinstance(s, tuple) else (s, "plain") for s in socks]
    for kv in a.subst:
        k, _, v = kv.partition("=")
        subs[k] = v
    srv = Server(a.dir, a.record, subs)
    srv.routes = load_routes(a.dir, subs)
    srv.tls = tls_context
    if "@TLSPORT@" in subs:
        with open(a.port_file + ".tls", "w") as f:
            f.write(subs["@TLSPORT@"])
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, a.port_file)

    import selectors
    sel = selectors.DefaultSelector()
    for ls, kind in socks:
        ls.setblocking(False)
        sel.register(ls, selectors.EVENT_READ, kind)
    deadline = time.time() + a.max_seconds
    while time.time() < deadline:
        if a.parent_pid and not os.path.exists("/proc/%d" % a.parent_pid):
            break
        for key, _ in sel.select(0.5):
            try:
                conn, _ = key.fileobj.accept()
            except (BlockingIOError, socket.timeout):
                continue
            conn.setblocking(True)
            work = srv.handle_tls if key.data == "tls" else srv.handle
            threading.Thread(target=work, args=(conn,), daemon=True).start()
    srv.stop = True
    for ls, _ in socks:
        ls.close()


if __name__ == "__main__":
    sys.exit(main())
