"""Loopback HTTPS server for the model download tests.

usage: model_test_server.py CERT KEY PORTFILE ROOT

GET /files/NAME          the file ROOT/NAME
GET /stall/NAME          headers and the first KiB of NAME, then nothing
GET /drip/NAME           NAME in 512-byte pieces, one every 20 ms
GET /redirect/NAME       302 to https://127.0.0.1:PORT/files/NAME
GET /redirect-http/NAME  302 to http://127.0.0.1:PORT/files/NAME
anything else            404
"""
import http.server
import os
import ssl
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_https  # noqa: E402

root, = loopback_https.args()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _redirect(self, scheme, name):
        port = self.server.server_address[1]
        self.send_response(302)
        self.send_header("Location", f"{scheme}://127.0.0.1:{port}/files/{name}")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        kind, _, name = self.path.lstrip("/").partition("/")
        name = os.path.basename(name)
        if kind == "redirect":
            return self._redirect("https", name)
        if kind == "redirect-http":
            return self._redirect("http", name)
        path = os.path.join(root, name)
        if kind not in ("files", "stall", "drip") or not name or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            if kind == "files":
                self.wfile.write(data)
            elif kind == "stall":
                self.wfile.write(data[:1024])
                self.wfile.flush()
                time.sleep(600)
            else:
                for i in range(0, len(data), 512):
                    self.wfile.write(data[i:i + 512])
                    self.wfile.flush()
                    time.sleep(0.02)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


loopback_https.serve(Handler)
