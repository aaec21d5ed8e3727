#!/usr/bin/env python3
"""Stand-in for the vendor's web server, for tests and the demo.

Serves one folder over HTTP on 127.0.0.1 (HEAD, GET and single byte ranges),
keeps a log of every request and can be told, per path, to misbehave the
ways a real server or network does: 404, a HEAD that never answers, a
missing or zero Content-Length, a connection dropped after some bytes, a
range request answered with the whole file, a slow or stalled body, a
redirect. Python standard library only.

Connections stay open for further requests (HTTP/1.1 keep-alive) unless the
client asks otherwise or an answer can only end where the connection does.
--delay and --rate shape it like a real link: every request waits the delay
before its answer (the first one on a new connection twice, for the
handshake's round trip), and each connection's bodies leave at most at the
rate.

Control requests live under /_control/ (see the README); they
are neither logged nor subject to faults. The server stops by itself after
--lifetime seconds, and every loop in it is bounded.
"""

import argparse
import email.utils
import hashlib
import http.server
import os
import random
import select
import socket
import sys
import threading
import time
import urllib.parse

CONTROL = "/_control/"
MAX_UPLOAD = 64 * 1024 * 1024
MAX_LOG = 200000
# Longest time a request may be held open by a "timeout" or "stall" fault;
# the client normally gives up long before.
MAX_HANG = 120.0


class Fault:
    """How one path (or every path under a prefix ending in "/") misbehaves."""

    def __init__(self, params):
        def get(name, default=None):
            return params.get(name, [default])[-1]

        self.head = get("head")            # "404", any status, or "timeout"
        self.get = get("get")              # the same for GET
        self.length = get("length")        # "none" or "zero"
        self.drop = int(get("drop", "-1"))  # close after this many body bytes
        self.times = int(get("times", "1"))  # drops left; 0 = every time
        self.droprate = float(get("droprate", "0"))  # random drops ...
        self.dropmax = int(get("dropmax", "1"))       # ... at most this many per path
        self.rng = random.Random(int(get("seed", "1")))
        self.random_drops = {}
        self.range_ignore = get("range") == "ignore"  # 200 + whole file for a range
        self.slow = int(get("slow", "0"))     # ms between chunks of the body
        self.chunk = max(1, int(get("chunk", "1024")))
        self.stall = int(get("stall", "-1"))  # stop sending after this many bytes
        self.cut = float(get("cut", "-1"))    # stop sending at this fraction of the whole file
        self.validators = get("validators") != "none"  # send ETag and Last-Modified
        self.redirect = get("redirect")       # 302 to this path, or to this address when it has a scheme
        self.announce = get("announce")       # Content-Length sent instead of the true one
        self.endless = get("endless") == "1"  # a GET's body never ends
        self.garbage = get("garbage")         # seed: answer with random bytes instead of HTTP

    def drop_point(self, path, body_len):
        """Bytes of the body to send before dropping, or -1. Call under the lock."""
        if self.drop >= 0 and self.times >= 0:
            point = self.drop
            if self.times == 1:
                self.times = -1               # used up
            elif self.times > 1:
                self.times -= 1
            return point
        if self.droprate > 0 and body_len > 0:
            done = self.random_drops.get(path, 0)
            if done < self.dropmax and self.rng.random() < self.droprate:
                self.random_drops[path] = done + 1
                return self.rng.randrange(0, body_len)
        return -1


class Entry:
    __slots__ = ("method", "path", "range", "agent", "status", "sent", "if_range", "query",
                 "if_none_match", "if_modified_since", "cache_control", "head_bytes")

    def __init__(self, method, path, rng, agent, if_range=None, query=None, headers=None):
        self.method, self.path, self.range, self.agent = method, path, rng, agent
        self.status, self.sent, self.if_range, self.query = 0, 0, if_range, query
        headers = headers or {}
        self.if_none_match = headers.get("If-None-Match")
        self.if_modified_since = headers.get("If-Modified-Since")
        self.cache_control = headers.get("Cache-Control")
        self.head_bytes = 0

    def line(self):
        field = lambda s: (s or "-").replace("\t", " ").replace("\n", " ")
        return "\t".join([self.method, field(self.path), field(self.range),
                          str(self.status), str(self.sent), field(self.agent), field(self.if_range),
                          field(self.query), field(self.if_none_match), field(self.if_modified_since),
                          field(self.cache_control), str(self.head_bytes)])


class Vendor:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.lock = threading.Lock()
        self.faults = {}
        self.log = []
        self.stopping = threading.Event()
        self.port = 0
        self.connections = 0       # accepted so far; each one's number names it
        self.carried = []          # (path, connection) of every logged request

    def fault_for(self, path):
        with self.lock:
            if path in self.faults:
                return self.faults[path]
            best = None
            for key in self.faults:
                if key.endswith("/") and path.startswith(key) and (best is None or len(key) > len(best)):
                    best = key
            return self.faults.get(best) if best else None

    def local_path(self, url_path):
        """The file under the root for a URL path, or None when it leaves the root."""
        raw = urllib.parse.unquote_to_bytes(url_path.split("?", 1)[0])
        full = os.path.realpath(os.path.join(os.fsencode(self.root), raw.lstrip(b"/")))
        root = os.fsencode(self.root)
        if full != root and not full.startswith(root + b"/"):
            return None
        return full


def validators(local, data):
    """ETag (from the content) and Last-Modified (from the file's time) of a file."""
    etag = '"%s"' % hashlib.md5(data).hexdigest()
    return etag, email.utils.formatdate(os.path.getmtime(local), usegmt=True)


def not_modified(headers, etag, local):
    """True when the request's If-None-Match names etag, or, without it, its
    If-Modified-Since is not older than the file."""
    match = headers.get("If-None-Match")
    if match is not None:
        tags = [t.strip() for t in match.split(",")]
        return "*" in tags or etag in tags or ("W/" + etag) in tags
    since = headers.get("If-Modified-Since")
    if since:
        try:
            when = email.utils.parsedate_to_datetime(since).timestamp()
        except (TypeError, ValueError, IndexError, OverflowError):
            return False
        return int(os.path.getmtime(local)) <= when
    return False


def parse_range(header, size):
    """(start, end) of a single "bytes=" range, None to ignore it, "bad" for 416."""
    if not header or not header.startswith("bytes=") or "," in header:
        return None
    first, _, last = header[6:].strip().partition("-")
    try:
        if first == "":
            count = int(last)
            if count <= 0:
                return "bad"
            return (max(0, size - count), size - 1)
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or end < start:
        return "bad"
    return (start, min(end, size - 1))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"   # keep-alive; an HTTP/1.0 client gets one request per connection
    server_version = "TessalyVendor/1.0"
    timeout = 30                    # a silent client cannot hold a thread for long
    disable_nagle_algorithm = True  # a body's last segment never waits for the headers' ack

    def setup(self):
        super().setup()
        with self.vendor.lock:
            self.vendor.connections += 1
            self.serial = self.vendor.connections
        self.answered = 0           # requests seen on this connection
        self.paced_until = 0.0      # when the bytes sent so far have left at the shaped rate

    def shape_request(self):
        """The shaped link's round trips before an answer: one per request,
        one more for a new connection's handshake."""
        delay = self.server.delay
        if delay > 0:
            self.vendor.stopping.wait(delay * (2 if self.answered == 0 else 1))
        self.answered += 1

    def send_paced(self, data):
        """Writes data no faster than the connection's shaped rate."""
        rate = self.server.rate
        if rate <= 0:
            self.wfile.write(data)
            return
        # Each piece leaves once the link would have carried it, so the
        # last byte leaves no sooner than length / rate after the first.
        step = 16 * 1024
        for at in range(0, len(data), step):
            piece = data[at:at + step]
            self.paced_until = max(self.paced_until, time.monotonic()) + len(piece) / rate
            wait = self.paced_until - time.monotonic()
            if wait > 0 and self.vendor.stopping.wait(wait):
                return
            self.wfile.write(piece)

    def log_message(self, format, *args):  # the request log is ours; stay quiet
        pass

    def flush_headers(self):
        """Counts the status line and headers of a logged answer (what a
        request costs beyond its body)."""
        entry = getattr(self, "entry", None)
        if entry is not None and getattr(self, "_headers_buffer", None):
            entry.head_bytes += sum(len(line) for line in self._headers_buffer)
        super().flush_headers()

    @property
    def vendor(self):
        return self.server.vendor

    # --- control ---------------------------------------------------------

    def control(self, method):
        url = urllib.parse.urlsplit(self.path)
        name = url.path[len(CONTROL):]
        params = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        arg = lambda key, default="": params.get(key, [default])[-1]
        v = self.vendor
        if name == "ping":
            return self.reply(200, "ok\n")
        if name == "port":
            return self.reply(200, "%d\n" % v.port)
        if name == "fault":
            path = arg("path")
            if not path.startswith("/"):
                return self.reply(400, "path must start with /\n")
            try:
                fault = Fault(params)
            except ValueError as e:
                return self.reply(400, "bad fault: %s\n" % e)
            with v.lock:
                v.faults[path] = fault
            return self.reply(200, "ok\n")
        if name == "clear":
            prefix = arg("prefix", "/")
            with v.lock:
                v.faults = {k: f for k, f in v.faults.items() if not k.startswith(prefix)}
                v.log = [e for e in v.log if not e.path.startswith(prefix)]
            return self.reply(200, "ok\n")
        if name == "log":
            prefix = arg("prefix", "/")
            with v.lock:
                lines = [e.line() for e in v.log if e.path.startswith(prefix)]
            return self.reply(200, "".join(line + "\n" for line in lines))
        if name == "connections":
            prefix = arg("prefix", "/")
            with v.lock:
                used = {serial for path, serial in v.carried if path.startswith(prefix)}
            return self.reply(200, "%d\n" % len(used))
        if name == "file" and method in ("PUT", "POST"):
            target = v.local_path(arg("path"))
            length = int(self.headers.get("Content-Length") or "0")
            if target is None or length < 0 or length > MAX_UPLOAD:
                return self.reply(400, "bad path or size\n")
            data = self.rfile.read(length)
            if len(data) != length:
                return self.reply(400, "short body\n")
            os.makedirs(os.path.dirname(target), exist_ok=True)
            part = target + b".upload~"
            with open(part, "wb") as f:
                f.write(data)
            os.replace(part, target)
            return self.reply(200, "ok\n")
        if name == "stop":
            v.stopping.set()
            return self.reply(200, "stopping\n")
        return self.reply(404, "unknown control request\n")

    def reply(self, status, text):
        body = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    # --- files -----------------------------------------------------------

    def do_PUT(self):
        self.entry = None
        if self.path.startswith(CONTROL):
            return self.control("PUT")
        self.send_error(405)

    def do_POST(self):
        self.do_PUT()

    def do_HEAD(self):
        self.serve(head=True)

    def do_GET(self):
        self.serve(head=False)

    def serve(self, head):
        self.entry = None
        if self.path.startswith(CONTROL):
            return self.control("HEAD" if head else "GET")
        v = self.vendor
        self.shape_request()
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        entry = Entry(self.command, path, self.headers.get("Range"), self.headers.get("User-Agent"),
                      self.headers.get("If-Range"), url.query, self.headers)
        self.entry = entry
        with v.lock:   # logged on arrival: a test that saw the answer finds the entry
            v.log.append(entry)
            if len(v.log) > MAX_LOG:
                del v.log[: len(v.log) - MAX_LOG]
            v.carried.append((path, self.serial))
            if len(v.carried) > MAX_LOG:
                del v.carried[: len(v.carried) - MAX_LOG]
        fault = v.fault_for(path)
        rule = (fault.head if head else fault.get) if fault else None

        if rule == "timeout":
            return self.hang(entry)
        if rule and rule.isdigit():
            return self.status_only(entry, int(rule))
        if fault and fault.garbage is not None:
            return self.send_garbage(entry, fault.garbage)
        if fault and fault.redirect:
            entry.status = 302
            self.send_response(302)
            target = fault.redirect
            if not target.startswith("/"):    # an address of its own: another host or scheme
                self.send_header("Location", target)
            else:
                self.send_header("Location", "http://127.0.0.1:%d%s" % (v.port, target))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        local = v.local_path(path)
        if local is None or not os.path.isfile(local):
            return self.status_only(entry, 404)
        with open(local, "rb") as f:
            data = f.read()

        status, start, end = 200, 0, len(data) - 1
        etag, modified = validators(local, data)
        # A conditional request for the version the client holds: 304, no
        # body (If-None-Match decides when present, as a web server's does).
        if (not fault or fault.validators) and not_modified(self.headers, etag, local):
            entry.status = 304
            self.send_response(304)
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", modified)
            self.end_headers()
            return
        span = None if head or (fault and fault.range_ignore) else parse_range(entry.range, len(data))
        # If-Range: the range only while the file is the version named, else the whole file.
        if span and entry.if_range is not None and entry.if_range not in (etag, modified):
            span = None
        if span == "bad":
            entry.status = 416
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % len(data))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if span:
            status, (start, end) = 206, span
        body = data[start:end + 1]

        length = fault.length if fault else None
        if length == "zero":
            body = b""
        entry.status = status
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        if not fault or fault.validators:
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", modified)
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))
        if fault and fault.announce is not None:
            self.send_header("Content-Length", fault.announce)
            self.close_connection = True    # the body ends where the connection does
        elif length != "none":
            self.send_header("Content-Length", str(len(body)))
        else:
            self.close_connection = True
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if head:
            return
        if fault and fault.endless:
            return self.send_endless(entry, body)

        with v.lock:
            drop = fault.drop_point(path, len(body)) if fault else -1
        stall = fault.stall if fault else -1
        slow = fault.slow if fault else 0
        chunk = fault.chunk if fault else 64 * 1024
        limit, cut = len(body), None
        if 0 <= drop < limit:
            limit, cut = drop, "drop"
        if 0 <= stall < limit:
            limit, cut = stall, "stall"
        if fault and fault.cut >= 0 and 0 <= int(fault.cut * len(data)) - start < limit:
            limit, cut = int(fault.cut * len(data)) - start, "stall"
        pos = 0
        try:
            while pos < limit and not v.stopping.is_set():
                piece = body[pos:min(limit, pos + chunk)]
                self.send_paced(piece)
                self.wfile.flush()
                pos += len(piece)
                entry.sent = pos
                if slow and pos < limit:
                    if v.stopping.wait(slow / 1000.0):
                        break
        except OSError:
            return   # the client went away
        if cut == "stall":
            return self.hang(entry, answered=True)
        if pos < len(body):
            self.drop_connection()
            self.close_connection = True

    def send_garbage(self, entry, seed):
        """Random bytes in place of a response, then the connection closes."""
        rng = random.Random(seed)
        entry.status = 0
        try:
            self.wfile.write(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 4096))))
        except OSError:
            pass
        self.drop_connection()

    def send_endless(self, entry, body):
        """The body over and over until the client closes, the limit or the stop."""
        piece = body or b"x" * 4096
        deadline = time.monotonic() + (float("inf") if self.server.hold else MAX_HANG)
        try:
            while time.monotonic() < deadline and not self.vendor.stopping.is_set():
                self.wfile.write(piece)
                entry.sent += len(piece)
        except OSError:
            pass
        self.close_connection = True

    def status_only(self, entry, status):
        entry.status = status
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def hang(self, entry, answered=False):
        """Send nothing more until the client closes, the limit or the stop."""
        if not answered:
            entry.status = 0
        try:
            self.wfile.flush()
        except OSError:
            return
        deadline = time.monotonic() + (float("inf") if self.server.hold else MAX_HANG)
        sock = self.connection
        while time.monotonic() < deadline and not self.vendor.stopping.is_set():
            ready, _, _ = select.select([sock], [], [], 0.2)
            if ready:
                try:
                    if not sock.recv(4096):
                        break      # the client closed its end
                except OSError:
                    break
        self.close_connection = True

    def drop_connection(self):
        self.close_connection = True
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--root", required=True, help="folder to serve (uploads land here too)")
    ap.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    ap.add_argument("--port-file", help="write the port number into this file once listening")
    ap.add_argument("--lifetime", type=float, default=600.0, help="seconds until the server stops by itself")
    ap.add_argument("--delay", type=float, default=0.0,
                    help="milliseconds each request waits before its answer (twice on a new connection)")
    ap.add_argument("--rate", type=float, default=0.0,
                    help="Mbit/s each connection's bodies leave at, at most; 0: unshaped")
    ap.add_argument("--hold", action="store_true",
                    help="never close an idle or held connection first: wait for its client or the stop")
    args = ap.parse_args()
    # Under Wine a socket whose peer closed while a Windows process still
    # holds it (a kept-alive connection, a read left behind) sets the
    # wineserver spinning at full CPU until the prefix ends; the test suite
    # therefore lets clients close first.
    if args.hold:
        Handler.timeout = None

    os.makedirs(args.root, exist_ok=True)
    vendor = Vendor(args.root)
    server = Server(("127.0.0.1", args.port), Handler)
    server.vendor = vendor
    server.delay = max(0.0, args.delay) / 1000.0
    server.rate = max(0.0, args.rate) * 1e6 / 8     # bytes per second
    server.hold = args.hold
    vendor.port = server.server_address[1]

    if args.port_file:
        part = args.port_file + ".part"
        with open(part, "w") as f:
            f.write("%d\n" % vendor.port)
        os.replace(part, args.port_file)
    print("vendor server on http://127.0.0.1:%d/ serving %s for %g s"
          % (vendor.port, vendor.root, args.lifetime), flush=True)

    runner = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
    runner.start()
    try:
        vendor.stopping.wait(args.lifetime)
    except KeyboardInterrupt:
        pass
    vendor.stopping.set()
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
