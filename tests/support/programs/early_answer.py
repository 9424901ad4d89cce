#!/usr/bin/env python3
"""A server that refuses every upload as soon as it has read the request head, written with nothing but Python's
standard library.

Usage: early_answer.py FOLDER MODE
  Over TLS when FOLDER holds "certificate.pem" and "key.pem", plain HTTP otherwise. The server listens on 127.0.0.1 on
  a free port and writes that port to FOLDER/port once it accepts connections. It reads only the head of each request
  and answers 413 with a short text body at once, never reading the body.
  MODE "close": the server closes the connection right after the answer (the unread body makes it a reset).
  MODE "stall": the connection stays open and is never read again; the answer does not announce its end.
  Each request line is appended to FOLDER/requests.txt.
"""
import os
import socket
import socketserver
import ssl
import sys
import threading

folder = sys.argv[1]
mode = sys.argv[2]
lock = threading.Lock()
never = threading.Event()
ANSWER = b"the upload is larger than this server takes"

certificate = os.path.join(folder, "certificate.pem")
context = None
if os.path.exists(certificate):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, os.path.join(folder, "key.pem"))


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        connection = self.request
        # As servers set it: without it the short answer may wait behind an unacknowledged TLS session ticket
        # (Nagle), and the reset that closing an unread connection sends would discard it before it left.
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if context is not None:
            connection = context.wrap_socket(connection, server_side=True)
        head = b""
        while b"\r\n\r\n" not in head:
            data = connection.recv(1)
            if not data:
                return
            head += data
        with lock:
            with open(os.path.join(folder, "requests.txt"), "a", encoding="utf-8") as log:
                log.write(head.split(b"\r\n", 1)[0].decode("latin-1") + "\n")
        framing = b"Connection: close\r\n" if mode == "close" else b""
        connection.sendall(b"HTTP/1.1 413 Content Too Large\r\nContent-Type: text/plain\r\n" + framing +
                           b"Content-Length: " + str(len(ANSWER)).encode() + b"\r\n\r\n" + ANSWER)
        if mode == "close":
            connection.close()
            return
        never.wait()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
port_file = os.path.join(folder, "port")
with open(port_file + ".partial", "w", encoding="utf-8") as announcement:
    announcement.write(str(server.server_address[1]))
os.rename(port_file + ".partial", port_file)
server.serve_forever()
