#!/usr/bin/env python3
"""HTTPS test server for the host's HTTPS calls and the program's downloads,
on 127.0.0.1 inside a private network namespace (https_loopback.sh): TLS on
443 and 8443, plain HTTP on 80. Every request is logged as "port host path"
to FOLDER/requests.log before it is answered. Writes "ready" into FOLDER once
listening and ends by itself after FOLIVEX_HTTPS_SECONDS (default 60).

Paths, on any host:
  /book.bin                  FOLDER/book.bin
  /missing                   404 with an error page
  /headers                   200 with the request's headers as the body
  /redirect, /redirect-http, /redirect-port, /redirect-loop
                             302 to books.folivex.test's /book.bin, over http,
                             on port 8443, or to itself
  /hop/KIND/REST             302 to /REST on: same (this host), host (another
                             allowed host), http (this host, plain), port
                             (this host, 8443), outside (other.folivex.test),
                             user (this host as user information in front of
                             other.folivex.test), loop (/hop/loop/REST again)
  /short/REST                /REST's file with a length 1000 bytes too long,
                             then the connection closes
  /slow/REST                 /REST's file at about 640 KB/s
  /cut/REST                  the first half of /REST's file with no length,
                             then the connection closes (looks complete)
  /stall                     64 KiB of a 10 MiB body, then nothing for 20 s
  /api/invoice/ID            the invoice of FOLDER/store/invoice.json
  /api/order/ID/state        the order's next state: waiting, seen, settled,
                             then ready for good
  /api/order/ID              FOLDER/store/order.json
  anything else              the file FOLDER/www/PATH, else 404; a path whose
                             file FOLDER/www/PATH.stall exists stalls as /stall
POST /api/checkout keeps its body as FOLDER/store/checkout.json and answers
FOLDER/store/checkout-answer.json.
POST /api/bug saves the body as posted.json and its type as posted.type, and
keeps every body as bug-N.json (N from 1). The answer is line N of
FOLDER/bug-status (its last line once N passes the end; 200 without the
file): a status, or "drop" to close the connection without one.

usage: https_server.py FOLDER   (FOLDER holds server.pem and server.key)
"""
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

FOLDER = sys.argv[1]
HOST = "books.folivex.test"
OUTSIDE = "other.folivex.test"
CHUNK = 1 << 20
LOG_LOCK = threading.Lock()


def other_allowed_host(host):
    return "www.gutenberg.org" if host == "aleph.gutenberg.org" else "aleph.gutenberg.org"


def www_file(path):
    """The file under FOLDER/www for a request path, or None."""
    path = urllib.parse.unquote(path.split("?", 1)[0].split("#", 1)[0])
    parts = [p for p in path.split("/") if p not in ("", ".")]
    if ".." in parts or not parts:
        return None
    full = os.path.join(FOLDER, "www", *parts)
    return full if os.path.isfile(full) else None


BUG_LOCK = threading.Lock()
ORDER_STATES = ["waiting", "seen", "settled", "ready"]
ORDER_POLLS = {}
ORDER_LOCK = threading.Lock()


def store_file(name):
    with open(os.path.join(FOLDER, "store", name), "rb") as f:
        return f.read()


def next_order_state(order):
    with ORDER_LOCK:
        n = ORDER_POLLS.get(order, 0)
        ORDER_POLLS[order] = n + 1
    return ORDER_STATES[min(n, len(ORDER_STATES) - 1)]


def bug_answer(body):
    """Keep the body as bug-N.json and pick the answer for request N."""
    with BUG_LOCK:
        n = 1
        while os.path.exists(os.path.join(FOLDER, f"bug-{n}.json")):
            n += 1
        with open(os.path.join(FOLDER, f"bug-{n}.json"), "wb") as f:
            f.write(body)
        try:
            with open(os.path.join(FOLDER, "bug-status")) as f:
                lines = [l.strip() for l in f if l.strip()]
        except OSError:
            lines = []
    if not lines:
        return "200"
    return lines[min(n, len(lines)) - 1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def host(self):
        """The Host header without its port."""
        host = self.headers.get("Host") or ""
        name, colon, port = host.rpartition(":")
        return name if colon and port.isdigit() else host

    def log_request_line(self):
        port = self.server.server_address[1]
        with LOG_LOCK:
            with open(os.path.join(FOLDER, "requests.log"), "a") as f:
                f.write(f"{port} {self.host()} {self.path}\n")

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_file(self, path, extra=0, rate=0):
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size + extra))
        self.end_headers()
        step = 65536 if rate else CHUNK
        with open(path, "rb") as f:
            while True:
                data = f.read(step)
                if not data:
                    break
                self.wfile.write(data)
                if rate:
                    self.wfile.flush()
                    time.sleep(len(data) / rate)
        if extra:
            self.wfile.flush()
            self.close_connection = True

    def redirect(self, target):
        self.send(302, b"moved", [("Location", target)])

    def do_GET(self):
        self.log_request_line()
        host = self.host()
        if self.path == "/book.bin":
            self.send_file(os.path.join(FOLDER, "book.bin"))
        elif self.path == "/missing":
            self.send(404, b"<html>not here</html>")
        elif self.path == "/headers":
            self.send(200, str(self.headers).encode())
        elif self.path in ("/redirect", "/redirect-http", "/redirect-port", "/redirect-loop"):
            self.redirect({
                "/redirect": f"https://{HOST}/book.bin",
                "/redirect-http": f"http://{HOST}/book.bin",
                "/redirect-port": f"https://{HOST}:8443/book.bin",
                "/redirect-loop": f"https://{HOST}/redirect-loop",
            }[self.path])
        elif self.path.startswith("/hop/"):
            kind, _, rest = self.path[len("/hop/"):].partition("/")
            target = {
                "same": f"https://{host}/{rest}",
                "host": f"https://{other_allowed_host(host)}/{rest}",
                "http": f"http://{host}/{rest}",
                "port": f"https://{host}:8443/{rest}",
                "outside": f"https://{OUTSIDE}/{rest}",
                "user": f"https://{host}:x@{OUTSIDE}/{rest}",
                "loop": f"https://{host}/hop/loop/{rest}",
            }.get(kind)
            if target:
                self.redirect(target)
            else:
                self.send(404)
        elif self.path.startswith("/cut/"):
            path = www_file(self.path[len("/cut"):])
            if not path:
                self.send(404)
            else:
                with open(path, "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
        elif self.path.startswith("/short/") or self.path.startswith("/slow/"):
            kind, _, rest = self.path[1:].partition("/")
            path = www_file("/" + rest)
            if not path:
                self.send(404)
            elif kind == "short":
                self.send_file(path, extra=1000)
            else:
                self.send_file(path, rate=640000)
        elif self.path.startswith("/api/invoice/"):
            self.send(200, store_file("invoice.json"))
        elif self.path.startswith("/api/order/"):
            order, _, rest = self.path[len("/api/order/"):].split("?")[0].partition("/")
            if rest == "state":
                self.send(200, next_order_state(order).encode() + b"\n")
            else:
                self.send(200, store_file("order.json"))
        elif self.path == "/stall" or (www_file(self.path) or "/").endswith(".stall") or \
                os.path.isfile(os.path.join(FOLDER, "www", self.path.lstrip("/").split("?")[0] + ".stall")):
            # A body that starts and then stops coming.
            self.send_response(200)
            self.send_header("Content-Length", str(10 * 1024 * 1024))
            self.end_headers()
            self.wfile.write(b"s" * 65536)
            self.wfile.flush()
            for _ in range(200):
                time.sleep(0.1)
        else:
            path = www_file(self.path)
            if path:
                self.send_file(path)
            else:
                self.send(404, b"<html>not here</html>")

    def do_POST(self):
        self.log_request_line()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/api/bug":
            with open(os.path.join(FOLDER, "posted.json"), "wb") as f:
                f.write(body)
            with open(os.path.join(FOLDER, "posted.type"), "w") as f:
                f.write(self.headers.get("Content-Type", ""))
            answer = bug_answer(body)
            if answer == "drop":
                self.close_connection = True
                self.connection.shutdown(2)
                return
            self.send(int(answer), b'{"ok":true}' if answer == "200" else b'{"ok":false}')
        elif self.path == "/api/checkout":
            with open(os.path.join(FOLDER, "store", "checkout.json"), "wb") as f:
                f.write(body)
            self.send(200, store_file("checkout-answer.json"))
        else:
            self.send(422, b'{"ok":false}')


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(port, context):
    server = Server(("127.0.0.1", port), Handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(FOLDER, "server.pem"), os.path.join(FOLDER, "server.key"))
    servers = [serve(443, context), serve(8443, context), serve(80, None)]
    with open(os.path.join(FOLDER, "ready"), "w") as f:
        f.write("ready\n")
    time.sleep(float(os.environ.get("FOLIVEX_HTTPS_SECONDS", "60")))
    for s in servers:
        s.shutdown()


if __name__ == "__main__":
    main()
