#!/usr/bin/env python3
"""The backend's technical report resource, written with nothing but Python's standard library.

A peer the application's own test support did not write: it takes the upload envelope apart with Python's json,
base64 and zlib modules, so a test against it checks the client's bytes against an independent reading of them.

Usage: diagnostics_backend.py FOLDER [STATUS ...]
  FOLDER holds "certificate.pem" and "key.pem" (the server's TLS identity). The server listens on 127.0.0.1 on a free
  port and writes that port to FOLDER/port once it accepts connections. Every POST to /v1/diagnostics/technical is
  answered with the next scripted STATUS (then 200 for ever); a 200 carries {"ok": true, "report_id": the envelope's}.
  Each request is appended to FOLDER/uploads.jsonl as one JSON object (see record() below).
"""
import base64
import binascii
import http.server
import json
import os
import ssl
import sys
import threading
import zlib

folder = sys.argv[1]
script = [int(status) for status in sys.argv[2:]]
lock = threading.Lock()


def ordered_keys(value):
    return [key for key, _ in value] if isinstance(value, list) else None


def take_apart(body):
    """The envelope's key order, its identifier, the report's encoding and the report text as the backend reads it."""
    result = {"well_formed": False}
    try:
        pairs = json.loads(body.decode("utf-8"), object_pairs_hook=lambda items: items)
    except (UnicodeDecodeError, ValueError):
        return result
    if not isinstance(pairs, list):
        return result
    result["envelope_keys"] = ordered_keys(pairs)
    envelope = dict(pairs)
    result["report_id"] = envelope.get("report_id")
    report = envelope.get("report")
    inner = dict(report) if isinstance(report, list) else None
    if inner is not None and inner.get("encoding") == "zlib+base64":
        result["inner_keys"] = ordered_keys(report)
        result["encoding"] = "zlib+base64"
        try:
            data = base64.b64decode(inner["data"], validate=True)
            result["report"] = zlib.decompress(data).decode("utf-8")
        except (binascii.Error, zlib.error, UnicodeDecodeError, KeyError, TypeError):
            return result
    else:
        # The plain form: the report object exactly as it stands in the body.
        start = body.find(b'"report":') + len(b'"report":')
        end = body.rfind(b',"report_id":')
        result["report"] = body[start:end].decode("utf-8") if 0 < start <= end else None
    result["well_formed"] = isinstance(result.get("report_id"), str) and result.get("report") is not None
    return result


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        reading = take_apart(body)
        with lock:
            status = script.pop(0) if script else 200
            entry = {
                "path": self.path,
                "content_type": self.headers.get("Content-Type"),
                "authorization": self.headers.get("Authorization"),
                "request_id": self.headers.get("X-Request-ID"),
                "body": body.decode("utf-8", "replace"),
                "status": status,
            }
            entry.update(reading)
            with open(os.path.join(folder, "uploads.jsonl"), "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")
        if self.path != "/v1/diagnostics/technical":
            status = 404
        answer = b""
        if status == 200:
            answer = json.dumps({"ok": True, "report_id": reading.get("report_id")}).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "certificate.pem"), os.path.join(folder, "key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
port_file = os.path.join(folder, "port")
with open(port_file + ".partial", "w", encoding="utf-8") as announcement:
    announcement.write(str(server.server_address[1]))
os.rename(port_file + ".partial", port_file)
server.serve_forever()
