#!/usr/bin/env python3
"""An HTTP proxy written with nothing but Python's standard library: CONNECT tunnels and absolute-form requests.

Usage: connect_proxy.py FOLDER MODE
  The proxy listens on 127.0.0.1 on a free port and writes that port to FOLDER/port once it accepts connections.
  Every origin it is asked for is taken to be on this machine: whatever the host, it connects to 127.0.0.1 on the
  requested port, so that a test can name a host the client itself would never resolve or reach.
  MODE "tunnel": a CONNECT is answered 200 and bytes are relayed both ways until either side closes; a request in
  absolute form is sent on to the origin in origin form, without the proxy's own header, and relayed likewise.
  MODE "refuse": every request is answered 407 Proxy Authentication Required and the connection is closed.
  Each request head is appended to FOLDER/requests.jsonl as one JSON object: line (the request line as received) and
  proxyAuthorization (the Proxy-Authorization header, or null).
"""
import json
import os
import socket
import socketserver
import sys
import threading
import urllib.parse

folder = sys.argv[1]
mode = sys.argv[2]
lock = threading.Lock()


def relay(receive, destination):
    try:
        while True:
            data = receive(65536)
            if not data:
                break
            destination.sendall(data)
    except OSError:
        pass
    try:
        destination.shutdown(socket.SHUT_WR)
    except OSError:
        pass


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline().decode("latin-1").rstrip("\r\n")
        fields = []
        while True:
            field = self.rfile.readline().decode("latin-1")
            if field in ("\r\n", "\n", ""):
                break
            fields.append(field.rstrip("\r\n"))
        authorization = None
        for field in fields:
            name, _, value = field.partition(":")
            if name.strip().lower() == "proxy-authorization":
                authorization = value.strip()
        with lock:
            with open(os.path.join(folder, "requests.jsonl"), "a", encoding="utf-8") as log:
                log.write(json.dumps({"line": line, "proxyAuthorization": authorization}) + "\n")
        if mode == "refuse":
            self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        method, target, version = line.split(" ")
        if method == "CONNECT":
            port = int(target.rsplit(":", 1)[1])
            head = None
        else:
            url = urllib.parse.urlsplit(target)
            port = url.port or 80
            origin_form = (url.path or "/") + ("?" + url.query if url.query else "")
            kept = [field for field in fields if not field.lower().startswith("proxy-authorization:")]
            head = ("%s %s %s\r\n" % (method, origin_form, version) + "".join(f + "\r\n" for f in kept) + "\r\n")
        origin = socket.create_connection(("127.0.0.1", port))
        if head is None:
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        else:
            origin.sendall(head.encode("latin-1"))
        self.wfile.flush()
        # From the client through the buffered reader: it may already hold bytes beyond the head.
        upstream = threading.Thread(target=relay, args=(self.rfile.read1, origin), daemon=True)
        upstream.start()
        relay(origin.recv, self.connection)
        upstream.join()
        origin.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
port_file = os.path.join(folder, "port")
with open(port_file + ".partial", "w", encoding="utf-8") as announcement:
    announcement.write(str(server.server_address[1]))
os.rename(port_file + ".partial", port_file)
server.serve_forever()
