"""A small RFC 3161 timestamp server for signing tests and test builds.

    python3 tools/timestamp_server.py --cert TSA.pem --key TSA.key
        [--chain CA.pem] [--time YYYYMMDDHHMMSSZ] [--port N]
        [--port-file FILE] [--lifetime SECONDS]

Answers each HTTP POST of a timestamp request (application/timestamp-query,
as `osslsigncode -ts URL` sends it) with a granted timestamp token signed by
openssl with the given certificate, whose key usage must be timeStamping.
The token's time is now, or the fixed --time: a test can so prove that a
signature was made while a certificate that has expired since was valid.

Listens on 127.0.0.1 only. --port 0 (the default) picks a free port; with
--port-file the port number is written into that file once the server
listens (written whole). It stops by itself after --lifetime seconds (120
by default); a request that stalls is dropped after ten seconds.
"""
import argparse
import datetime
import http.server
import os
import secrets
import subprocess
import sys
import tempfile
import threading

# id-ct-TSTInfo, the content type of a timestamp token.
TST_INFO = "1.2.840.113549.1.9.16.1.4"
# The policy the tokens name, the test policy of openssl's examples.
POLICY = bytes.fromhex("06042a030401")  # 1.2.3.4.1


def der(tag, body):
    n = len(body)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + body


def read_tlv(data, pos):
    """(tag, whole element, body, next position) of the element at pos."""
    if pos + 2 > len(data):
        raise ValueError("truncated")
    tag, n = data[pos], data[pos + 1]
    start = pos + 2
    if n & 0x80:
        count = n & 0x7F
        if count == 0 or count > 4 or start + count > len(data):
            raise ValueError("bad length")
        n = int.from_bytes(data[start:start + count], "big")
        start += count
    end = start + n
    if end > len(data):
        raise ValueError("truncated")
    return tag, data[pos:end], data[start:end], end


def parse_request(data):
    """The message imprint and the nonce (whole DER elements) of a request."""
    tag, _, body, _ = read_tlv(data, 0)
    if tag != 0x30:
        raise ValueError("not a sequence")
    tag, _, version, pos = read_tlv(body, 0)
    if tag != 0x02 or version != b"\x01":
        raise ValueError("not version 1")
    tag, imprint, _, pos = read_tlv(body, pos)
    if tag != 0x30:
        raise ValueError("no message imprint")
    nonce = b""
    while pos < len(body):
        tag, element, _, pos = read_tlv(body, pos)
        if tag == 0x02:
            nonce = element
    return imprint, nonce


def gen_time(fixed):
    if fixed:
        return fixed
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%d%H%M%SZ")


def tst_info(imprint, nonce, when):
    serial = der(0x02, bytes([0x40 | secrets.randbelow(0x40)]) + secrets.token_bytes(7))
    body = der(0x02, b"\x01") + POLICY + imprint + serial + der(0x18, when.encode("ascii")) + nonce
    return der(0x30, body)


def sign_token(content, args):
    """The token: a CMS signed-data of the TSTInfo, made by openssl."""
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "tst.der")
        with open(source, "wb") as f:
            f.write(content)
        command = ["openssl", "cms", "-sign", "-binary", "-nodetach", "-nosmimecap",
                   "-econtent_type", TST_INFO, "-md", "sha256", "-outform", "DER",
                   "-in", source, "-signer", args.cert, "-inkey", args.key]
        if args.chain:
            command += ["-certfile", args.chain]
        done = subprocess.run(command, capture_output=True, timeout=30, check=False)
        if done.returncode != 0 or not done.stdout:
            raise RuntimeError(done.stderr.decode(errors="replace"))
        return done.stdout


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    timeout = 10

    def do_POST(self):
        try:
            length = int(self.headers.get("Content-Length", "0"))
            if length <= 0 or length > 65536:
                raise ValueError("bad length")
            imprint, nonce = parse_request(self.rfile.read(length))
            token = sign_token(tst_info(imprint, nonce, gen_time(self.server.fixed_time)), self.server.args)
        except (ValueError, OSError, RuntimeError, subprocess.SubprocessError) as error:
            self.send_error(400, str(error).splitlines()[0] if str(error) else "bad request")
            return
        granted = der(0x30, der(0x02, b"\x00"))
        answer = der(0x30, granted + token)
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *_):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--chain", default="")
    parser.add_argument("--time", default="", help="fixed token time, YYYYMMDDHHMMSSZ")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", default="")
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()
    if args.time:
        datetime.datetime.strptime(args.time, "%Y%m%d%H%M%SZ")  # fails on a bad time

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.args = args
    server.fixed_time = args.time
    port = server.server_address[1]
    if args.port_file:
        partial = args.port_file + ".part"
        with open(partial, "w") as f:
            f.write(str(port))
        os.replace(partial, args.port_file)
    print(f"timestamp server on http://127.0.0.1:{port}/", flush=True)
    stopper = threading.Timer(args.lifetime, server.shutdown)
    stopper.daemon = True
    stopper.start()
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        stopper.cancel()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
