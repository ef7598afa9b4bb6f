#!/usr/bin/python3
"""quillmere-tool.exe under wine uses the proxy of the user's Windows settings.

The Windows lane's prefix gets the user's proxy as Windows' settings page writes it: the
values ProxyEnable and ProxyServer, and the Connections\\DefaultConnectionSettings record that
WinHTTP reads. tinyproxy listens on 127.0.0.1; the endpoint is a small server on 127.0.0.1.
The upload goes to a name that only the proxy can resolve (its own /etc/hosts, in a mount
namespace), and Qt never sends loopback addresses to a proxy, so an upload that arrives went
through the proxy; the proxy's log shows it too. The prefix's settings are taken out again.
"""
import argparse
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
NAME = "upload.quillmere.test"


class Endpoint(http.server.BaseHTTPRequestHandler):
    uploads = []

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        Endpoint.uploads.append((self.headers.get("Host"), body))
        reply = json.dumps({"code": 0, "url": "http://%s/1.webp" % NAME}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connection_settings(proxy):
    """The record WinHTTP reads: version, a counter, flags (direct and proxy), the proxy,
    the bypass list and the PAC address, each with its length."""
    data = proxy.encode()
    return (struct.pack("<III", 0x46, 1, 0x3) + struct.pack("<I", len(data)) + data +
            struct.pack("<I", 0) + struct.pack("<I", 0) + bytes(32)).hex()


def reg(*args):
    subprocess.run(["wine", "reg"] + list(args) + ["/f"], check=True, capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--picture", required=True)
    args = parser.parse_args()
    for program in ("wine", "tinyproxy", "unshare"):
        if shutil.which(program) is None:
            raise SystemExit(program + " is missing; scripts/install_deps.sh test installs it")
    if "WINEPREFIX" not in os.environ:
        raise SystemExit("run by scripts/test_windows.sh, which makes the wine prefix")
    work = tempfile.mkdtemp(prefix="quillmere_wine_proxy_")
    os.chmod(work, 0o755)
    endpoint = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Endpoint)
    threading.Thread(target=endpoint.serve_forever, daemon=True).start()
    proxy_port = free_port()
    log = os.path.join(work, "tinyproxy.log")
    open(log, "w").close()
    os.chmod(log, 0o666)
    conf = os.path.join(work, "tinyproxy.conf")
    with open(conf, "w") as out:
        out.write('User nobody\nGroup nogroup\nPort %d\nListen 127.0.0.1\nLogLevel Connect\n'
                  'LogFile "%s"\n' % (proxy_port, log))
    hosts = os.path.join(work, "hosts")
    with open(hosts, "w") as out:
        out.write("127.0.0.1 localhost\n127.0.0.1 %s\n" % NAME)
    proxy = subprocess.Popen(["unshare", "-m", "sh", "-c",
                              'mount --bind "$0" /etc/hosts && exec tinyproxy -d -c "$1"',
                              hosts, conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", proxy_port), 1).close()
                break
            except OSError:
                if time.time() > deadline:
                    raise SystemExit("tinyproxy did not start")
                time.sleep(0.1)
        server = "127.0.0.1:%d" % proxy_port
        reg("add", SETTINGS, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1")
        reg("add", SETTINGS, "/v", "ProxyServer", "/t", "REG_SZ", "/d", server)
        reg("add", SETTINGS + r"\Connections", "/v", "DefaultConnectionSettings", "/t",
            "REG_BINARY", "/d", connection_settings(server))
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        url = "http://%s:%d/upload" % (NAME, endpoint.server_address[1])
        done = subprocess.run(["wine", args.tool, "upload", url, args.picture], env=env,
                              capture_output=True, text=True, timeout=120)
        seen = open(log, errors="replace").read()
        ok = (done.returncode == 0 and len(Endpoint.uploads) == 1 and
              ("POST " + url) in seen)
        print(done.stdout + done.stderr)
        print("proxy log:\n" + seen)
        print(("ok   " if ok else "FAIL ") + "the upload went through the proxy of Windows' settings")
        return 0 if ok else 1
    finally:
        for name in ("ProxyEnable", "ProxyServer"):
            subprocess.run(["wine", "reg", "delete", SETTINGS, "/v", name, "/f"],
                           capture_output=True)
        subprocess.run(["wine", "reg", "delete", SETTINGS + r"\Connections", "/v",
                        "DefaultConnectionSettings", "/f"], capture_output=True)
        proxy.terminate()
        proxy.wait(10)
        endpoint.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
