"""Loopback HTTPS server for the LibreOffice installer tests.

usage: lo_release_server.py CERT KEY PORTFILE ROOT

GET /PATH  ROOT/PATH.redirect exists: 302 to its text ("{port}" replaced),
           with that text as the body
           ROOT/PATH.chunked exists: ROOT/PATH without a length (chunked)
           ROOT/PATH a folder: its index.html
           ROOT/PATH a file: the file
           else 404
"""
import http.server
import os
import ssl
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import loopback_https  # noqa: E402

root, = loopback_https.args()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, data, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        rel = self.path.split("?", 1)[0].strip("/")
        path = os.path.normpath(os.path.join(root, rel))
        if not path.startswith(os.path.abspath(root)):
            return self._send(404, b"")
        if os.path.isfile(path + ".redirect"):
            with open(path + ".redirect") as f:
                target = f.read().strip().replace("{port}", str(self.server.server_address[1]))
            return self._send(302, target.encode(), [("Location", target)])
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        if not os.path.isfile(path):
            return self._send(404, b"")
        with open(path, "rb") as f:
            data = f.read()
        try:
            if not os.path.isfile(path + ".chunked"):
                return self._send(200, data)
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(data), 4096):
                piece = data[i:i + 4096]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


loopback_https.serve(Handler)
