#!/usr/bin/python3
"""A data logger of our own for the tests: answers JSON remote procedure calls posted to /rpc as a form field
"RPC" (one JSON object), written from the logger's published call forms. It listens on a port the system
chooses, prints "ready PORT", then one line per request: "REQ <time> <the RPC text>".

Arguments: the password whose MD5 digest GetParameter and SetParameter must carry, and a mode: "ok", or
"error500" (every answer an HTTP 500 page) or "noresult" (answers without "result")."""
import hashlib
import json
import sys
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

PASSWORD = sys.argv[1] if len(sys.argv) > 1 else ""
MODE = sys.argv[2] if len(sys.argv) > 2 else "ok"
DIGEST = hashlib.md5(PASSWORD.encode()).hexdigest()
PARAMS = {
    "P1": {"value": "10", "min": 0, "max": 50, "unit": "A"},
    "P2": {"value": "B", "options": ["A", "B", "C"]},
}
TREE = [{"key": "SENS0500:1", "name": "Box, main", "channels": None,
         "children": [{"key": "WR21:2", "name": "Inverter A"}, {"key": "WR21:3", "name": "Inverter B"}]}]


def channel_answer(key, channels):
    return {"key": key, "channels": channels}


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, code, body, kind="application/json"):
        data = body.encode()
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode("utf-8")
        print("REQ %.3f %s %s" % (time.monotonic(), self.headers.get("Content-Type"), raw), flush=True)
        if self.path != "/rpc" or not raw.startswith("RPC="):
            self.answer(404, "no")
            return
        if MODE == "error500":
            self.answer(500, "<html><body>Internal error</body></html>", "text/html")
            return
        if MODE == "noresult":
            self.answer(200, json.dumps({"proc": "x", "id": "1", "error": {"code": 0}}))
            return
        rpc = json.loads(raw[4:])
        proc = rpc["proc"]
        result = {}
        if proc == "GetDevices":
            result = {"totalDevicesReturned": 1, "devices": TREE}
        elif proc in ("GetParameter", "SetParameter") and rpc.get("passwd") != DIGEST:
            self.answer(200, json.dumps({"proc": proc, "id": "1", "error": {"code": 401}}))
            return
        elif proc == "GetProcessData":
            devices = []
            for d in rpc["params"]["devices"]:
                chans = [{"meta": m, "name": m + " name, with comma", "value": "12.5" if m == "Ch1" else "1",
                          "unit": "W"} for m in d["channels"]]
                devices.append(channel_answer(d["key"], chans))
            result = {"devices": devices}
        elif proc == "GetParameter":
            devices = []
            for d in rpc["params"]["devices"]:
                chans = []
                for m in d["channels"]:
                    c = {"meta": m}
                    c.update(PARAMS.get(m, {"value": ""}))
                    chans.append(c)
                devices.append(channel_answer(d["key"], chans))
            result = {"devices": devices}
        elif proc == "SetParameter":
            devices = []
            for d in rpc["params"]["devices"]:
                for c in d["channels"]:
                    PARAMS.setdefault(c["meta"], {})["value"] = c["value"]
                devices.append(channel_answer(d["key"], [{"meta": c["meta"], "value": c["value"]}
                                                         for c in d["channels"]]))
            result = {"devices": devices}
        self.answer(200, json.dumps({"format": "JSON", "result": result, "proc": proc, "version": "1.0", "id": "1"}))


server = HTTPServer(("127.0.0.1", 0), Handler)
print("ready %d" % server.server_address[1], flush=True)
server.serve_forever()
