#!/usr/bin/python3
# The companion phone app as the tests play it: it listens on the command
# and the video channel (the scanner is the client), reports each
# connection and each message it receives as one JSON line on stdout, and
# does what the test writes as JSON lines on stdin. Frames are a 4-byte
# big-endian total length, the 4 bytes included, then compact JSON. After a
# "GetVideo" acknowledgement with "size" N the next N bytes of the video
# channel are the file: reported as its length and MD5 once complete.
#
# Usage: phone.py HOST CMD_PORT VIDEO_PORT
#
# Input lines:  {"ch": "cmd"|"video", "send": {...}}   one frame
#               {"ch": ..., "raw": "<hex>"}           bytes as they stand
#               {"ch": ..., "drop": true}             close the connection
#               {"ch": ..., "listen": false|true}     close / reopen the port
#               {"ch": ..., "pause": true|false}      stop / resume reading
#               {"ch": ..., "flood": "<hex>", "count": N}
#                   the bytes N times over, as far as the scanner takes
#                   them: sending gives up once it has stalled for 2 s
# Output lines: {"ch": ..., "event": "listening"|"connected"|"closed"}
#               {"ch": ..., "msg": {...}, "t": s}     a frame received, and
#                                                     when (monotonic seconds)
#               {"ch": "video", "data": {"file", "size", "md5"}}
#               {"ch": ..., "flooded": sent, "of": total}
import hashlib
import json
import os
import selectors
import socket
import struct
import sys
import time


def report(obj):
    sys.stdout.write(json.dumps(obj, separators=(",", ":")) + "\n")
    sys.stdout.flush()


class Channel:
    def __init__(self, name, host, port, sel):
        self.name, self.host, self.port, self.sel = name, host, port, sel
        self.listener = None
        self.conn = None
        self.buf = b""
        self.expect = None  # (file, size, md5) while file bytes are due
        self.paused = False
        self.listen()

    def listen(self):
        if self.listener:
            return
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.host, self.port))
        s.listen(4)
        s.setblocking(False)
        self.sel.register(s, selectors.EVENT_READ, (self, "accept"))
        self.listener = s
        report({"ch": self.name, "event": "listening"})

    def unlisten(self):
        if self.listener:
            self.sel.unregister(self.listener)
            self.listener.close()
            self.listener = None

    def accept(self):
        conn, _ = self.listener.accept()
        if self.conn:
            self.close()
        conn.setblocking(False)
        self.sel.register(conn, selectors.EVENT_READ, (self, "read"))
        self.conn, self.buf, self.expect, self.paused = conn, b"", None, False
        report({"ch": self.name, "event": "connected"})

    def pause(self, on):
        if not self.conn or on == self.paused:
            return
        if on:
            self.sel.unregister(self.conn)
        else:
            self.sel.register(self.conn, selectors.EVENT_READ, (self, "read"))
        self.paused = on

    def flood(self, data, count):
        payload = memoryview(data * count)
        sent = 0
        if self.conn:
            self.conn.setblocking(False)
            stalled = None
            while sent < len(payload):
                try:
                    n = self.conn.send(payload[sent : sent + 65536])
                except BlockingIOError:
                    n = 0
                except ConnectionError:
                    break
                if n:
                    sent += n
                    stalled = None
                    continue
                now = time.monotonic()
                stalled = stalled or now
                if now - stalled > 2:
                    break
                time.sleep(0.01)
        report({"ch": self.name, "flooded": sent, "of": len(payload)})

    def close(self):
        if not self.conn:
            return
        if not self.paused:
            self.sel.unregister(self.conn)
        self.paused = False
        self.conn.close()
        self.conn, self.buf, self.expect = None, b"", None
        report({"ch": self.name, "event": "closed"})

    def send(self, data):
        if self.conn:
            self.conn.setblocking(True)
            try:
                self.conn.sendall(data)
            finally:
                self.conn.setblocking(False)

    def read(self):
        try:
            data = self.conn.recv(1 << 20)
        except ConnectionError:
            data = b""
        if not data:
            self.close()
            return
        self.buf += data
        self.parse()

    def parse(self):
        while True:
            if self.expect:
                name, size, md5, got = self.expect
                take = self.buf[: size - got]
                self.buf = self.buf[len(take):]
                md5.update(take)
                got += len(take)
                self.expect = (name, size, md5, got)
                if got < size:
                    return
                report({"ch": self.name, "data": {"file": name, "size": size, "md5": md5.hexdigest()}})
                self.expect = None
            if len(self.buf) < 4:
                return
            (length,) = struct.unpack(">I", self.buf[:4])
            if len(self.buf) < length:
                return
            payload, self.buf = self.buf[4:length], self.buf[length:]
            try:
                msg = json.loads(payload.decode("utf-8"))
            except ValueError:
                report({"ch": self.name, "bad": payload.hex()})
                continue
            report({"ch": self.name, "msg": msg, "t": time.monotonic()})
            if self.name == "video" and isinstance(msg, dict) and msg.get("ack") == "GetVideo":
                self.expect = (msg.get("file"), int(msg.get("size", 0)), hashlib.md5(), 0)


def main():
    host, cmd_port, video_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    sel = selectors.DefaultSelector()
    channels = {"cmd": Channel("cmd", host, cmd_port, sel), "video": Channel("video", host, video_port, sel)}
    sel.register(sys.stdin.fileno(), selectors.EVENT_READ, (None, "control"))
    pending = b""
    while True:
        for key, _ in sel.select():
            channel, what = key.data
            if what == "accept":
                channel.accept()
            elif what == "read":
                channel.read()
            else:
                # Read the descriptor itself: a buffered reader would keep
                # lines the selector no longer reports.
                chunk = os.read(sys.stdin.fileno(), 1 << 22)
                if not chunk:
                    return
                pending += chunk
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    obey(channels, json.loads(line))


def obey(channels, order):
    target = channels.get(order.get("ch"))
    if "send" in order:
        body = json.dumps(order["send"], separators=(",", ":")).encode("utf-8")
        target.send(struct.pack(">I", len(body) + 4) + body)
    if "raw" in order:
        target.send(bytes.fromhex(order["raw"]))
    if order.get("drop"):
        target.close()
    if "pause" in order:
        target.pause(order["pause"])
    if "flood" in order:
        target.flood(bytes.fromhex(order["flood"]), int(order["count"]))
    if "listen" in order:
        if order["listen"]:
            target.listen()
        else:
            target.unlisten()


if __name__ == "__main__":
    main()
