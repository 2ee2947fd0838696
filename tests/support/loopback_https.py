"""Shared start of the tests' loopback HTTPS servers.

A server script is run as: SCRIPT CERT KEY PORTFILE [its own arguments].
`args()` gives its own arguments; `serve(Handler)` listens on 127.0.0.1 at a
free port, writes the port to PORTFILE (atomically) and serves forever.
"""
import http.server
import os
import ssl
import sys


def args():
    return sys.argv[4:]


def serve(handler):
    cert, key, portfile = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, portfile)
    server.serve_forever()
