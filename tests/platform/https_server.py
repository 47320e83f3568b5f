#!/usr/bin/env python3
"""HTTPS test server for the host's HTTPS calls, on 127.0.0.1:443 inside a
private network namespace. Serves a few fixed paths, writes "ready" into its
folder once listening, and ends by itself after 60 s.

usage: https_server.py FOLDER   (FOLDER holds server.pem, server.key, book.bin)
"""
import http.server
import os
import ssl
import sys
import threading
import time

FOLDER = sys.argv[1]
HOST = "books.folivex.test"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/book.bin":
            with open(os.path.join(FOLDER, "book.bin"), "rb") as f:
                self.send(200, f.read())
        elif self.path == "/missing":
            self.send(404, b"<html>not here</html>")
        elif self.path == "/headers":
            self.send(200, str(self.headers).encode())
        elif self.path.startswith("/redirect"):
            target = {
                "/redirect": f"https://{HOST}/book.bin",
                "/redirect-http": f"http://{HOST}/book.bin",
                "/redirect-port": f"https://{HOST}:8443/book.bin",
                "/redirect-loop": f"https://{HOST}/redirect-loop",
            }.get(self.path, "/missing")
            self.send(302, b"moved", [("Location", target)])
        elif self.path == "/stall":
            # A body that starts and then stops coming.
            self.send_response(200)
            self.send_header("Content-Length", str(10 * 1024 * 1024))
            self.end_headers()
            self.wfile.write(b"s" * 65536)
            self.wfile.flush()
            for _ in range(200):
                time.sleep(0.1)
        else:
            self.send(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/api/bug":
            with open(os.path.join(FOLDER, "posted.json"), "wb") as f:
                f.write(body)
            with open(os.path.join(FOLDER, "posted.type"), "w") as f:
                f.write(self.headers.get("Content-Type", ""))
            self.send(200, b'{"ok":true}')
        else:
            self.send(422, b'{"ok":false}')


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(FOLDER, "server.pem"), os.path.join(FOLDER, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(os.path.join(FOLDER, "ready"), "w") as f:
        f.write("ready\n")
    time.sleep(60)
    server.shutdown()


if __name__ == "__main__":
    main()
