"""Runs an osslsigncode command with an RFC 3161 timestamp from the test
timestamp server (tools/timestamp_server.py), started for this one command
on a free loopback port and stopped after it:

    sign_stamped.py SERVER TSA-CERT TSA-KEY TSA-CHAIN TIME -- osslsigncode sign ...

TIME is the token's time (YYYYMMDDHHMMSSZ) or "now"."""
import os
import subprocess
import sys
import tempfile
import time

server, cert, key, chain, when = sys.argv[1:6]
if sys.argv[6] != "--":
    sys.exit("sign_stamped.py: usage: SERVER CERT KEY CHAIN TIME -- COMMAND...")
command = sys.argv[7:]
with tempfile.TemporaryDirectory() as tmp:
    port_file = os.path.join(tmp, "port")
    args = [sys.executable, server, "--cert", cert, "--key", key, "--chain", chain,
            "--port-file", port_file, "--lifetime", "60"]
    if when != "now":
        args += ["--time", when]
    tsa = subprocess.Popen(args, stdout=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(port_file) or tsa.poll() is not None:
                break
            time.sleep(0.1)
        if not os.path.exists(port_file):
            sys.exit("sign_stamped.py: the timestamp server did not start")
        with open(port_file) as f:
            url = "http://127.0.0.1:%s/" % f.read().strip()
        result = subprocess.run(command + ["-ts", url], timeout=60, check=False)
    finally:
        tsa.terminate()
        tsa.wait(timeout=10)
    sys.exit(result.returncode)
