#!/usr/bin/env python3
"""The test vendor server's connections and shaping, checked on the host:
requests share a kept-alive connection, an answer that can only end with
its connection closes it, and --delay and --rate hold requests and bodies
back at least as long as asked (lower bounds only: a loaded machine is
only ever slower).

    vendor_link_check.py
"""
import http.client
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "tools", "vendor_server.py")


def start(root, *shaping):
    port_file = os.path.join(root, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    proc = subprocess.Popen([sys.executable, SERVER, "--root", os.path.join(root, "files"), "--port", "0",
                             "--port-file", port_file, "--lifetime", "120", *shaping],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(port_file):
            with open(port_file) as f:
                return proc, int(f.read())
        time.sleep(0.1)
    proc.kill()
    raise SystemExit("the server did not start")


def get(conn, method, path):
    conn.request(method, path)
    answer = conn.getresponse()
    return answer, answer.read()


def main():
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "files", "k"))
        body = os.urandom(250000)
        with open(os.path.join(root, "files", "k", "a.bin"), "wb") as f:
            f.write(body)

        proc, port = start(root)
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            head, _ = get(conn, "HEAD", "/k/a.bin")
            answer, data = get(conn, "GET", "/k/a.bin")
            check(head.status == 200 and answer.status == 200 and data == body, "HEAD and GET on one connection")
            control = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            _, count = get(control, "GET", "/_control/connections?prefix=/k/")
            check(count.strip() == b"1", "one connection carried both, counted %r" % count)
            # No length: the body ends with the connection, which closes.
            _, _ = get(control, "GET", "/_control/fault?path=/k/a.bin&length=none")
            answer, data = get(conn, "GET", "/k/a.bin")
            check(answer.getheader("Connection") == "close" and data == body, "no length closes the connection")
        finally:
            proc.kill()
            proc.wait()

        # 100 ms per request (twice for a new connection), 4 Mbit/s: the
        # 250,000-byte body takes at least half a second.
        proc, port = start(root, "--delay", "100", "--rate", "4")
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            began = time.monotonic()
            get(conn, "HEAD", "/k/a.bin")
            first = time.monotonic() - began
            began = time.monotonic()
            get(conn, "HEAD", "/k/a.bin")
            second = time.monotonic() - began
            began = time.monotonic()
            answer, data = get(conn, "GET", "/k/a.bin")
            body_time = time.monotonic() - began
            check(first >= 0.2, "a new connection's first request waits twice the delay (%.3f s)" % first)
            check(second >= 0.1, "a later request waits the delay (%.3f s)" % second)
            check(data == body and body_time >= 0.1 + 0.5, "the body leaves at the rate at most (%.3f s)" % body_time)
        finally:
            proc.kill()
            proc.wait()

    for failure in failures:
        print("FAILED:", failure)
    print("vendor_link_check: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
