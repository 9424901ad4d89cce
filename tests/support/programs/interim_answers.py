#!/usr/bin/env python3
"""A server that answers with interim 1xx heads before its final answer, written with nothing but Python's standard
library.

Usage: interim_answers.py FOLDER
  Over TLS when FOLDER holds "certificate.pem" and "key.pem", plain HTTP otherwise. The server listens on 127.0.0.1 on
  a free port and writes that port to FOLDER/port once it accepts connections. Any request (its body read whole) is
  answered, as its query says:
    interim=CODE,CODE,...  the interim heads sent at once, each its own write (a 103 carries a Link field);
    final=MILLISECONDS     how long after them the final answer comes: 200 with the text "answered", then the request
                           body, if any, after a colon; "never" holds the connection open without another byte.
  When the final answer comes at once, every head goes out in one TCP segment (TCP_CORK): over TLS, several records
  reach the client in one read.
"""
import http.server
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

folder = sys.argv[1]
never = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def answer(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        interim = [int(code) for code in query.get("interim", [""])[0].split(",") if code]
        final = query.get("final", ["0"])[0]
        corked = final == "0"
        if corked:
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
        for code in interim:
            self.send_response_only(code)
            if code == 103:
                self.send_header("Link", "</style.css>; rel=preload; as=style")
            self.end_headers()
        if final == "never":
            never.wait()
            return
        time.sleep(int(final) / 1000)
        text = b"answered" + (b":" + body if body else b"")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)
        self.wfile.flush()
        if corked:
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 0)

    do_GET = answer
    do_POST = answer


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
certificate = os.path.join(folder, "certificate.pem")
if os.path.exists(certificate):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, os.path.join(folder, "key.pem"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
port_file = os.path.join(folder, "port")
with open(port_file + ".partial", "w", encoding="utf-8") as announcement:
    announcement.write(str(server.server_address[1]))
os.rename(port_file + ".partial", port_file)
server.serve_forever()
