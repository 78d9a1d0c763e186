#!/usr/bin/env python3
"""Connects to the service as a WebSocket client and prints every message it sends, until the
connection ends or the time runs out. Usage: ws_listen.py PORT SECONDS"""
import base64
import os
import socket
import struct
import sys
import time


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def main():
    port, seconds = int(sys.argv[1]), float(sys.argv[2])
    sock = socket.create_connection(("127.0.0.1", port), timeout=seconds)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                  f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += read_exact(sock, 1)
    print("handshake:", head.split(b"\r\n")[0].decode(), flush=True)
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            sock.settimeout(max(0.1, deadline - time.monotonic()))
            first, second = read_exact(sock, 2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", read_exact(sock, 2))[0]
            elif length == 127:
                length = struct.unpack(">Q", read_exact(sock, 8))[0]
            payload = read_exact(sock, length)
            if first & 0x0F == 8:
                code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None
                print("closed by the service:", code, payload[2:].decode(errors="replace"))
                return
            print("message:", payload[:300].decode(errors="replace"), flush=True)
    except (socket.timeout, EOFError):
        print("connection ended or time ran out")


main()
