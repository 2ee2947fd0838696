"""Loopback HTTPS report service for the report tests.

usage: report_test_server.py CERT KEY PORTFILE LOG

POST /ok/api/crash     204; the request is appended to LOG as one JSON line
                       {"path", "headers": [[name, value], ...], "body"}
POST /fail/api/crash   500 (also logged)
anything else          404
"""
import http.server
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_https  # noqa: E402

log, = loopback_https.args()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(log, "a") as f:
            f.write(json.dumps({"path": self.path, "headers": list(self.headers.items()),
                                "body": body.decode("utf-8", "replace")}) + "\n")
        status = {"/ok/api/crash": 204, "/fail/api/crash": 500}.get(self.path, 404)
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()


loopback_https.serve(Handler)
