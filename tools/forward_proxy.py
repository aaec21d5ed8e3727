#!/usr/bin/env python3
"""A small forward HTTP proxy for the tests: the office proxy a user sits behind.

Listens on 127.0.0.1 only and takes requests in absolute form
("GET http://host:port/path HTTP/1.1"), as clients send them to a proxy. It
connects only to loopback: a host named with --map goes to the address
given there (a name that only this proxy resolves), "127.0.0.1" and
"localhost" to themselves; every other host gets 502, and CONNECT (HTTPS
tunnels) 501. Each request is logged when it arrives. Requests in origin
form ("GET /_proxy/log") are for the proxy itself:

    /_proxy/log     the requests so far, oldest first, one per line:
                    method, absolute URL, User-Agent (tab-separated)
    /_proxy/clear   forgets them
    /_proxy/ping    "ok"
    /_proxy/stop    stops the proxy

It stops by itself after --lifetime seconds; every wait in it is bounded.
Python standard library only.
"""

import argparse
import os
import socket
import socketserver
import sys
import threading
import urllib.parse

# Longest wait for a client or a server that sends nothing.
MAX_WAIT = 120.0
MAX_HEADER = 64 * 1024
MAX_LOG = 200000


class Proxy:
    def __init__(self, mapping):
        self.mapping = mapping     # lower-case host name -> (address, port)
        self.lock = threading.Lock()
        self.log = []
        self.stopping = threading.Event()

    def record(self, line):
        with self.lock:
            if len(self.log) < MAX_LOG:
                self.log.append(line)

    def log_text(self):
        with self.lock:
            return "".join(line + "\n" for line in self.log)

    def clear(self):
        with self.lock:
            self.log.clear()

    def destination(self, host, port):
        """Where a request for host:port goes; None when it may not go anywhere."""
        host = host.lower()
        if host in self.mapping:
            return self.mapping[host]
        if host in ("127.0.0.1", "localhost"):
            return ("127.0.0.1", port)
        return None


def read_head(sock):
    """The request or response head up to the blank line, and what followed it."""
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > MAX_HEADER:
            return None, b""
        chunk = sock.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


class Handler(socketserver.BaseRequestHandler):
    def answer(self, status, text, body=b""):
        self.request.sendall(("HTTP/1.0 %d %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                              % (status, text, len(body))).encode("latin-1") + body)

    def handle(self):
        proxy = self.server.proxy
        self.request.settimeout(MAX_WAIT)
        try:
            head, rest = read_head(self.request)
            if head is None:
                return
            lines = head.split("\r\n")
            parts = lines[0].split(" ")
            if len(parts) != 3:
                self.answer(400, "Bad Request")
                return
            method, target, _version = parts
            headers = []
            agent = "-"
            length = 0
            for line in lines[1:]:
                name, _, value = line.partition(":")
                key = name.strip().lower()
                if key == "user-agent":
                    agent = value.strip() or "-"
                if key == "content-length":
                    length = int(value.strip() or "0")
                # One request per connection, whatever the client hoped for.
                if key in ("connection", "proxy-connection", "keep-alive", "proxy-authorization"):
                    continue
                headers.append(line)
            if target.startswith("/"):
                self.control(target)
                return
            proxy.record("%s\t%s\t%s" % (method, target, agent))
            if method == "CONNECT":
                self.answer(501, "Not Implemented")
                return
            url = urllib.parse.urlsplit(target)
            if url.scheme != "http" or not url.hostname:
                self.answer(400, "Bad Request")
                return
            where = proxy.destination(url.hostname, url.port or 80)
            if where is None:
                self.answer(502, "Bad Gateway")
                return
            path = url.path or "/"
            if url.query:
                path += "?" + url.query
            while len(rest) < length:
                chunk = self.request.recv(65536)
                if not chunk:
                    break
                rest += chunk
            try:
                upstream = socket.create_connection(where, timeout=MAX_WAIT)
            except OSError:
                self.answer(502, "Bad Gateway")
                return
            with upstream:
                upstream.sendall(("%s %s HTTP/1.0\r\n%s\r\nConnection: close\r\n\r\n"
                                  % (method, path, "\r\n".join(headers))).encode("latin-1") + rest[:length])
                while not proxy.stopping.is_set():
                    chunk = upstream.recv(65536)
                    if not chunk:
                        break
                    self.request.sendall(chunk)
        except (OSError, ValueError):
            pass

    def control(self, target):
        proxy = self.server.proxy
        path = urllib.parse.urlsplit(target).path
        if path == "/_proxy/log":
            self.answer(200, "OK", proxy.log_text().encode("utf-8"))
        elif path == "/_proxy/clear":
            proxy.clear()
            self.answer(200, "OK", b"ok")
        elif path == "/_proxy/ping":
            self.answer(200, "OK", b"ok")
        elif path == "/_proxy/stop":
            self.answer(200, "OK", b"ok")
            proxy.stopping.set()
        else:
            self.answer(404, "Not Found")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def parse_map(text):
    name, _, address = text.partition("=")
    host, _, port = address.rpartition(":")
    if not name or host not in ("127.0.0.1", "localhost") or not port.isdigit():
        raise argparse.ArgumentTypeError("--map NAME=127.0.0.1:PORT (loopback only), not %r" % text)
    return name.lower(), (host, int(port))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--port", type=int, default=0, help="0 picks a free port")
    ap.add_argument("--port-file", help="written with the port number once the proxy listens")
    ap.add_argument("--map", type=parse_map, action="append", default=[],
                    help="NAME=127.0.0.1:PORT: a host name only this proxy resolves")
    ap.add_argument("--lifetime", type=float, default=600.0, help="seconds until the proxy stops by itself")
    args = ap.parse_args()

    proxy = Proxy(dict(args.map))
    server = Server(("127.0.0.1", args.port), Handler)
    server.proxy = proxy
    port = server.server_address[1]
    print("forward proxy on 127.0.0.1:%d for %.0f s" % (port, args.lifetime), flush=True)
    if args.port_file:
        temp = args.port_file + ".tmp"
        with open(temp, "w") as f:
            f.write(str(port))
        os.replace(temp, args.port_file)
    runner = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
    runner.start()
    try:
        proxy.stopping.wait(args.lifetime)
    except KeyboardInterrupt:
        pass
    proxy.stopping.set()
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
