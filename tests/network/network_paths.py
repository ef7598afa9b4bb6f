#!/usr/bin/python3
"""Uploads of quillmere-tool through the networks presenters meet, in namespaces made here.

A client namespace and a server namespace, joined by two veth pairs: one shaped to a
300 kbit/s uplink with tbf, one not. The server namespace runs quillmere-receiver behind
nginx (plain and TLS, with the usual redirects), tinyproxy with and without BasicAuth, squid,
and a server that accepts and then stays silent. The tool runs in the client namespace, with
the run's certificate as the system's only one (a mount namespace of its own), and with
GNOME's proxy settings read through libproxy for the system-proxy case. Needs root.
"""
import argparse
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAILURES = []


def check(condition, what, detail=""):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
        if detail:
            print("     " + detail.replace("\n", "\n     ")[:3000], flush=True)


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def noise_png(path, width, height, seed):
    """A picture of noise: its WebP is large, as photo slides are."""
    rng = random.Random(seed)
    rows = b"".join(b"\0" + rng.randbytes(width * 3) for _ in range(height))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


class Net:
    """The two namespaces and their links; removed again by close()."""

    def __init__(self):
        tag = "%x" % (os.getpid() & 0xFFFFF)
        self.client, self.server = "qmc" + tag, "qms" + tag
        a, b = 100 + os.getpid() % 120, (os.getpid() // 120) % 250
        self.slow_client, self.slow = "10.%d.%d.1" % (a, b), "10.%d.%d.2" % (a, b)
        self.fast_client, self.fast = "10.%d.%d.5" % (a, b), "10.%d.%d.6" % (a, b)
        for ns in (self.client, self.server):
            run("ip", "netns", "add", ns)
            run("ip", "-n", ns, "link", "set", "lo", "up")
        for name, near, far in (("s", self.slow_client, self.slow), ("f", self.fast_client, self.fast)):
            run("ip", "link", "add", "qm" + name + tag, "netns", self.client, "type", "veth",
                "peer", "qm" + name + "p" + tag, "netns", self.server)
            run("ip", "-n", self.client, "addr", "add", near + "/30", "dev", "qm" + name + tag)
            run("ip", "-n", self.server, "addr", "add", far + "/30", "dev", "qm" + name + "p" + tag)
            run("ip", "-n", self.client, "link", "set", "qm" + name + tag, "up")
            run("ip", "-n", self.server, "link", "set", "qm" + name + "p" + tag, "up")
        # The presenter's uplink: 300 kbit/s from the client; the burst holds one full frame.
        run("ip", "netns", "exec", self.client, "tc", "qdisc", "add", "dev", "qms" + tag, "root",
            "tbf", "rate", "300kbit", "burst", "3000", "latency", "400ms")

    def close(self):
        for ns in (self.client, self.server):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)


class Servers:
    def __init__(self, net, work, receiver):
        self.net, self.work, self.procs = net, work, []
        self.logs = os.path.join(work, "logs")
        os.makedirs(self.logs)
        os.chmod(self.logs, 0o777)
        self.ca = os.path.join(work, "ca.pem")
        key, cert = os.path.join(work, "server.key"), os.path.join(work, "server.pem")
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
            "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + net.fast,
            "-addext", "subjectAltName=IP:%s,IP:%s" % (net.fast, net.slow))
        shutil.copy(cert, self.ca)
        self.receiver_port = 8765
        self.start([receiver, "--listen", "127.0.0.1:%d" % self.receiver_port,
                    "--data", os.path.join(work, "shots")], "receiver")
        self.nginx(key, cert)
        self.tinyproxy("open", 8888, "")
        self.tinyproxy("auth", 8889, "BasicAuth presenter s3cret-pw\n")
        self.squid()
        self.silent = socket.socket()
        self.silent_thread = None

    def start(self, args, name):
        log = open(os.path.join(self.logs, name + ".out"), "w")
        self.procs.append(subprocess.Popen(["ip", "netns", "exec", self.net.server] + args,
                                           stdout=log, stderr=subprocess.STDOUT))

    def nginx(self, key, cert):
        up = "http://127.0.0.1:%d/upload" % self.receiver_port
        conf = os.path.join(self.work, "nginx.conf")
        with open(conf, "w") as out:
            out.write("""daemon off; pid %(w)s/nginx.pid; error_log %(w)s/logs/nginx_error.log;
events {}
http {
  access_log %(w)s/logs/nginx_access.log; client_max_body_size 16m;
  client_body_temp_path %(w)s/body; proxy_temp_path %(w)s/proxy;
  server {
    listen %(fast)s:80; listen %(slow)s:80;
    location = /upload { proxy_pass %(up)s; }
    location = /old { return 301 https://$host/upload; }
    location = /same301 { return 301 /upload; }
    location = /same302 { return 302 /upload; }
    location = /same303 { return 303 /upload; }
    location = /same307 { return 307 /upload; }
    location = /same308 { return 308 /upload; }
    location = /port { return 302 http://$host:8080/upload; }
    location = /host { return 307 http://%(slow)s/upload; }
  }
  server { listen %(fast)s:8080; location / { proxy_pass %(up)s; } }
  server {
    listen %(fast)s:443 ssl; ssl_certificate %(cert)s; ssl_certificate_key %(key)s;
    location = /upload { proxy_pass %(up)s; }
    location = /down { return 308 http://$host/upload; }
  }
}
""" % dict(w=self.work, fast=self.net.fast, slow=self.net.slow, up=up, cert=cert, key=key))
        self.start(["nginx", "-c", conf], "nginx")

    def tinyproxy(self, name, port, extra):
        conf = os.path.join(self.work, "tinyproxy_%s.conf" % name)
        with open(conf, "w") as out:
            out.write('User nobody\nGroup nogroup\nPort %d\nListen %s\nTimeout 60\n'
                      'LogFile "%s/tinyproxy_%s.log"\nLogLevel Connect\nMaxClients 20\n%s'
                      % (port, self.net.fast, self.logs, name, extra))
        self.start(["tinyproxy", "-d", "-c", conf], "tinyproxy_" + name)

    def squid(self):
        conf = os.path.join(self.work, "squid.conf")
        with open(conf, "w") as out:
            out.write("http_port %s:3128\nhttp_access allow all\ncache deny all\n"
                      "access_log stdio:%s/squid_access.log\ncache_log %s/squid_cache.log\n"
                      "pid_filename %s/squid.pid\ncache_effective_user proxy\n"
                      "shutdown_lifetime 0 seconds\nvisible_hostname quillmere-test\n"
                      "coredump_dir %s\n" % (self.net.fast, self.logs, self.logs, self.logs,
                                             self.logs))
        self.start(["squid", "-N", "-f", conf], "squid")

    def hold_silent(self, host, port, name):
        """Accepts, then never reads nor answers: a server that hangs. Its small receive
        buffer stops a large body soon."""
        script = ("import socket,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,"
                  "socket.SO_RCVBUF,4096)\ns.bind(('%s',%d))\ns.listen(4)\nheld=[]\n"
                  "while True: held.append(s.accept())\n" % (host, port))
        self.start(["/usr/bin/python3", "-c", script], name)

    def wait_ready(self):
        ports = [(self.net.fast, 80), (self.net.fast, 443), (self.net.fast, 8888),
                 (self.net.fast, 8889), (self.net.fast, 3128), (self.net.slow, 9),
                 (self.net.fast, 10)]
        deadline = time.time() + 30
        for host, port in ports:
            while True:
                probe = subprocess.run(["ip", "netns", "exec", self.net.client, "/usr/bin/python3",
                                        "-c", "import socket;socket.create_connection(('%s',%d),1)"
                                        % (host, port)], capture_output=True)
                if probe.returncode == 0:
                    break
                if time.time() > deadline:
                    raise SystemExit("not listening: %s:%d\n%s" % (host, port, self.all_logs()))
                time.sleep(0.2)

    def log(self, name):
        path = os.path.join(self.logs, name)
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def all_logs(self):
        return "\n".join(n + ":\n" + self.log(n) for n in sorted(os.listdir(self.logs)))

    def shots(self):
        folder = os.path.join(self.work, "shots")
        return sorted(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)
                      if f.endswith(".webp")) if os.path.isdir(folder) else []

    def close(self):
        for proc in self.procs:
            proc.terminate()
        for proc in self.procs:
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()


class Tool:
    def __init__(self, net, work, tool, ca):
        self.net, self.work, self.tool, self.ca = net, work, tool, ca

    def upload(self, url, picture, env=None, quality=80):
        """Runs the tool in the client namespace; returns (exit status, output, seconds)."""
        base = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": self.work, "LANG": "C.UTF-8",
                "QT_QPA_PLATFORM": "offscreen"}
        base.update(env or {})
        # The run's certificate as the system's only one, for this command alone.
        inner = ('mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && cd "$1" && shift && '
                 'exec "$@"')
        start = time.monotonic()
        done = subprocess.run(["ip", "netns", "exec", self.net.client, "unshare", "-m", "sh", "-c",
                               inner, self.ca, self.work, self.tool, "upload", url, picture,
                               "--quality", str(quality)],
                              env=base, capture_output=True, text=True, timeout=150)
        return done.returncode, done.stdout + done.stderr, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--receiver", required=True)
    args = parser.parse_args()
    args.tool, args.receiver = os.path.abspath(args.tool), os.path.abspath(args.receiver)
    if os.geteuid() != 0:
        raise SystemExit("network_paths.py needs root for its network namespaces")
    for program in ("ip", "tc", "nginx", "tinyproxy", "squid", "openssl", "unshare", "gsettings"):
        if shutil.which(program, path="/usr/sbin:/usr/bin:/sbin:/bin") is None:
            raise SystemExit(program + " is missing; scripts/install_deps.sh test installs it")
    work = tempfile.mkdtemp(prefix="quillmere_network_")
    os.chmod(work, 0o755)
    slide = os.path.join(ROOT, "tests", "fixtures", "slide_text.png")
    photo = os.path.join(work, "photo.png")
    noise_png(photo, 1270, 760, 7)
    net = Net()
    servers = None
    try:
        servers = Servers(net, work, args.receiver)
        servers.hold_silent(net.slow, 9, "silent")
        servers.hold_silent(net.fast, 10, "stuck")
        servers.wait_ready()
        tool = Tool(net, work, args.tool, servers.ca)
        cases(net, servers, tool, slide, photo)
    finally:
        if servers:
            servers.close()
        net.close()
        if not FAILURES:
            shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print("%d failed; the run's files are in %s" % (len(FAILURES), work))
        return 1
    print("all passed")
    return 0


def in_background(function):
    result = {}
    thread = threading.Thread(target=lambda: result.update(value=function()))
    thread.start()
    return thread, result


def cases(net, servers, tool, slide, photo):
    fast, slow = net.fast, net.slow
    # The two long ones run beside all the others.
    shaped, shaped_result = in_background(
        lambda: tool.upload("http://%s/upload" % slow, photo, quality=80))
    silent, silent_result = in_background(
        lambda: tool.upload("http://%s:9/upload" % slow, slide))
    stuck, stuck_result = in_background(
        lambda: tool.upload("http://%s:10/upload" % fast, photo))

    # Moves: the same server is followed with the same POST, others are named and refused.
    for code in (301, 302, 303, 307, 308):
        rc, out, _ = tool.upload("http://%s/same%d" % (fast, code), slide)
        check(rc == 0 and "上传地址已迁移，应答的地址是：http://%s/upload" % fast in out,
              "a %d to the same server is followed" % code, out)
    rc, out, _ = tool.upload("http://%s/old" % fast, slide)
    check(rc == 0 and "应答的地址是：https://%s/upload" % fast in out,
          "nginx's 301 from http to https is followed", out)
    for path, new, why in (("/port", "http://%s:8080/upload" % fast, "另一主机或端口"),
                           ("/host", "http://%s/upload" % slow, "另一主机或端口")):
        rc, out, _ = tool.upload("http://%s%s" % (fast, path), slide)
        check(rc == 1 and "网络异常:上传地址已迁移到" + new in out and why in out,
              "a move to %s is named and not followed" % new, out)
    rc, out, _ = tool.upload("https://%s/down" % fast, slide)
    check(rc == 1 and "上传地址已迁移到http://%s/upload（308）" % fast in out and "不加密" in out,
          "https is not left for http", out)
    check(":8080" not in servers.log("nginx_access.log").split("/port")[-1] and
          servers.log("nginx_access.log").count("POST /upload") >= 6,
          "nginx saw the followed POSTs", servers.log("nginx_access.log"))

    # Proxies from the environment.
    open_proxy = "http://%s:8888" % fast
    for scheme in ("http", "https"):
        before = servers.log("tinyproxy_open.log").count(fast)
        rc, out, _ = tool.upload("%s://%s/upload" % (scheme, fast), slide,
                                 {scheme + "_proxy": open_proxy})
        check(rc == 0 and servers.log("tinyproxy_open.log").count(fast) > before,
              "tinyproxy carries an %s upload" % scheme, out + servers.log("tinyproxy_open.log"))
    rc, out, _ = tool.upload("http://%s/upload" % fast, slide,
                             {"http_proxy": "http://%s:3128" % fast})
    check(rc == 0 and "POST http://%s/upload" % fast in servers.log("squid_access.log"),
          "squid carries an upload", out + servers.log("squid_access.log"))
    for scheme in ("http", "https"):
        rc, out, _ = tool.upload("%s://%s/upload" % (scheme, fast), slide,
                                 {scheme + "_proxy": "http://%s:8889" % fast})
        check(rc == 1 and "代理服务器http://%s:8889/要求用户名和密码（407）" % fast in out,
              "a 407 without credentials says so (%s)" % scheme, out)
        rc, out, _ = tool.upload("%s://%s/upload" % (scheme, fast), slide,
                                 {scheme + "_proxy": "http://presenter:wrong-pw@%s:8889" % fast})
        # Over plain http tinyproxy answers wrong credentials with its own 401 page, which
        # cannot be told from the endpoint's; through CONNECT it is the proxy's answer.
        check(rc == 1 and (scheme == "http" or "不接受所给的用户名和密码" in out) and
              "wrong-pw" not in out, "wrong credentials fail and are not shown (%s)" % scheme, out)
        rc, out, _ = tool.upload("%s://%s/upload" % (scheme, fast), slide,
                                 {scheme + "_proxy": "http://presenter:s3cret-pw@%s:8889" % fast})
        check(rc == 0 and "s3cret" not in out, "BasicAuth credentials work (%s)" % scheme, out)
    rc, out, _ = tool.upload("http://%s/upload" % fast, slide,
                             {"http_proxy": "http://presenter:s3cret-pw@%s:1" % fast})
    check(rc == 1 and "无法连接代理服务器http://%s:1/" % fast in out and "s3cret" not in out,
          "a proxy that is down is named as the proxy", out)
    rc, out, _ = tool.upload("http://%s/upload" % fast, slide,
                             {"http_proxy": "http://%s:1" % fast, "no_proxy": fast})
    check(rc == 0, "no_proxy still sends that host direct", out)

    # The desktop's own settings: GNOME's, read by libproxy through Qt.
    settings = {"XDG_CURRENT_DESKTOP": "GNOME", "DESKTOP_SESSION": "gnome",
                "GNOME_DESKTOP_SESSION_ID": "this-is-deprecated", "GSETTINGS_BACKEND": "keyfile",
                "XDG_CONFIG_HOME": os.path.join(tool.work, "config")}
    gsettings_env = dict(os.environ, **settings)
    for key, value in (("org.gnome.system.proxy mode", "manual"),
                       ("org.gnome.system.proxy.http host", fast),
                       ("org.gnome.system.proxy.http port", "8888")):
        run("gsettings", "set", *key.split(), value, env=gsettings_env)
    before = servers.log("tinyproxy_open.log").count("POST")
    rc, out, _ = tool.upload("http://%s/upload" % fast, slide, settings)
    check(rc == 0 and servers.log("tinyproxy_open.log").count("POST") > before,
          "GNOME's proxy setting is used", out + servers.log("tinyproxy_open.log"))
    # libproxy offers a direct connection after the proxy: a proxy that is down is passed over.
    run("gsettings", "set", "org.gnome.system.proxy.http", "port", "1", env=gsettings_env)
    before = servers.log("tinyproxy_open.log").count("POST")
    rc, out, _ = tool.upload("http://%s/upload" % fast, slide, settings)
    check(rc == 0 and servers.log("tinyproxy_open.log").count("POST") == before,
          "a system proxy that is down is passed over for the next way offered", out)
    rc, out, _ = tool.upload("http://%s/upload" % fast, slide,
                             dict(settings, http_proxy=open_proxy, no_proxy=""))
    check(rc == 0, "the environment wins over GNOME's setting", out)

    # A slow uplink delivers a large picture; a silent server still ends in 15 s.
    silent.join()
    rc, out, took = silent_result["value"]
    check(rc == 1 and 14.0 <= took <= 19.0 and "15秒没有" in out,
          "a silent server ends in 15 s behind the slow link (%.1f s)" % took, out)
    stuck.join()
    rc, out, took = stuck_result["value"]
    check(rc == 1 and 14.0 <= took <= 19.0 and "上传停滞：已发送" in out and "字节后15秒没有进展" in out,
          "an upload that stops while sending says how far it got (%.1f s)" % took, out)
    shaped.join()
    rc, out, took = shaped_result["value"]
    sizes = servers.shots()
    check(rc == 0 and sizes and sizes[-1] >= 600_000 and took >= 15,
          "a %d-byte picture arrives behind 300 kbit/s (%.1f s)" % (max(sizes or [0]), took), out)


if __name__ == "__main__":
    sys.exit(main())
