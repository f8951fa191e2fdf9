#!/usr/bin/python3
"""A monitor for the tests: an HTTP server on 127.0.0.1 and a free port that answers every request with 200
and appends it, as one line of JSON (method, path, body), to the file named by its argument. Prints
"port N" once it listens."""
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    def record(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        line = json.dumps({"method": self.command, "path": self.path, "body": body}, ensure_ascii=False)
        with open(sys.argv[1], "a", encoding="utf-8") as out:
            out.write(line + "\n")
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"OK")

    do_GET = do_POST = do_HEAD = record

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("port", server.server_port, flush=True)
server.serve_forever()
