#!/usr/bin/env python3
"""A backend that answers every request with a redirection, written with nothing but Python's standard library.

A peer the application's own test support did not write: it checks what the client does with a 3xx against an
independent server's framing of it.

Usage: redirecting_backend.py FOLDER STATUS [LOCATION]
  FOLDER holds "certificate.pem" and "key.pem" (the server's TLS identity). The server listens on 127.0.0.1 on a free
  port and writes that port to FOLDER/port once it accepts connections. A request of any method to any path but
  /landed is answered with STATUS and "Location: LOCATION" (by default /landed, on the same origin). A request of any method to /landed is
  answered 201 with {"ok": true}: the answer a delivery or a deletion would take for success. Each request is appended
  to FOLDER/requests.jsonl as one JSON object: method, path, authorization, body, headers (names in lower case).
"""
import http.server
import json
import os
import ssl
import sys
import threading

folder = sys.argv[1]
status = int(sys.argv[2])
location = sys.argv[3] if len(sys.argv) > 3 else "/landed"
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def answer(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with lock:
            entry = {
                "method": self.command,
                "path": self.path,
                "authorization": self.headers.get("Authorization"),
                "body": body.decode("utf-8", "replace"),
                "headers": {name.lower(): value for name, value in self.headers.items()},
            }
            with open(os.path.join(folder, "requests.jsonl"), "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")
        if self.path == "/landed":
            answer = json.dumps({"ok": True}).encode("utf-8")
            self.send_response(201)
            self.send_header("Content-Type", "application/json")
        else:
            answer = b"moved"
            self.send_response(status)
            self.send_header("Location", location)
            self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    do_GET = answer
    do_POST = answer
    do_PUT = answer
    do_DELETE = answer


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "certificate.pem"), os.path.join(folder, "key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
port_file = os.path.join(folder, "port")
with open(port_file + ".partial", "w", encoding="utf-8") as announcement:
    announcement.write(str(server.server_address[1]))
os.rename(port_file + ".partial", port_file)
server.serve_forever()
