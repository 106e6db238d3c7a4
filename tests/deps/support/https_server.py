#!/usr/bin/env python3
"""Loopback HTTPS server for download tests.

Routes are read from a JSON file at every request, so a test can change them
while the server runs:
  {"/path": {"status": 200, "file": "/abs/file", "content_length": true,
             "cut_after": 1000, "chunk": 65536, "delay_ms": 50,
             "redirect": "/other", "stall_after": 1000, "stall_ms": 60000}}
"stall_after" sends that many bytes of the body, then holds the connection
open without sending anything for "stall_ms".
Each request's path is appended to the log file.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--routes", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *a):
            pass

        def do_GET(self):
            with open(args.log, "a") as log:
                log.write(self.path + "\n")
            try:
                with open(args.routes) as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(self.path)
            if route is None:
                self.send_response(404)
                self.send_header("Content-Length", "9")
                self.end_headers()
                self.wfile.write(b"Not found")
                return
            if "redirect" in route:
                self.send_response(route.get("status", 302))
                self.send_header("Location", route["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = b""
            if "file" in route:
                with open(route["file"], "rb") as f:
                    body = f.read()
            elif "text" in route:
                body = route["text"].encode()
            self.send_response(route.get("status", 200))
            if route.get("content_length", True):
                self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            limit = route.get("cut_after", len(body))
            stall_after = route.get("stall_after")
            if stall_after is not None:
                limit = min(limit, stall_after)
            chunk = route.get("chunk", 65536)
            delay = route.get("delay_ms", 0) / 1000.0
            sent = 0
            while sent < limit:
                n = min(chunk, limit - sent)
                self.wfile.write(body[sent:sent + n])
                self.wfile.flush()
                sent += n
                if delay and sent < limit:
                    time.sleep(delay)
            if stall_after is not None:
                time.sleep(route.get("stall_ms", 600000) / 1000.0)
                return
            if limit < len(body):
                # Break the connection mid-body.
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
