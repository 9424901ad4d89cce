#!/usr/bin/env python3
"""A SOCKS5 proxy that wants a user name and password and answers the login in a version of the test's choosing,
written with nothing but Python's standard library.

Usage: socks_login_peer.py FOLDER VERSION
  The proxy listens on 127.0.0.1 on a free port and writes that port to FOLDER/port once it accepts connections. It
  picks the user name and password method (0x02) from a client's greeting, reads the login and answers it with the
  byte VERSION followed by status 0x00 (success). A client that goes on to ask for a tunnel is answered "general SOCKS
  server failure" (0x01): the proxy reaches no origin. Each step is appended to FOLDER/steps.txt as one line:
  "login USER:PASSWORD", then "connect" if the client asked for a tunnel.
"""
import os
import socketserver
import sys
import threading

folder = sys.argv[1]
version = int(sys.argv[2])
lock = threading.Lock()


def note(step):
    with lock:
        with open(os.path.join(folder, "steps.txt"), "a", encoding="utf-8") as steps:
            steps.write(step + "\n")


class Handler(socketserver.StreamRequestHandler):
    def read(self, count):
        data = self.rfile.read(count)
        if len(data) != count:
            raise EOFError
        return data

    def handle(self):
        try:
            _, methods = self.read(2)
            if 0x02 not in self.read(methods):
                self.wfile.write(bytes([5, 0xFF]))
                return
            self.wfile.write(bytes([5, 0x02]))
            _, length = self.read(2)
            user = self.read(length)
            password = self.read(self.read(1)[0])
            note("login " + user.decode("utf-8", "replace") + ":" + password.decode("utf-8", "replace"))
            self.wfile.write(bytes([version, 0x00]))
            _, command, _, kind = self.read(4)
            if kind == 0x01:
                self.read(4)
            elif kind == 0x04:
                self.read(16)
            else:
                self.read(self.read(1)[0])
            self.read(2)
            note("connect")
            self.wfile.write(bytes([5, 0x01, 0, 0x01, 0, 0, 0, 0, 0, 0]))
        except EOFError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
port_file = os.path.join(folder, "port")
with open(port_file + ".partial", "w", encoding="utf-8") as announcement:
    announcement.write(str(server.server_address[1]))
os.rename(port_file + ".partial", port_file)
server.serve_forever()
