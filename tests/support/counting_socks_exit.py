#!/usr/bin/env python3
"""A SOCKS5 exit that writes down every CONNECT it is asked for, "host:port" a line, whether or not it serves it.

Usage: counting_socks_exit.py FD LOG. It listens on a port of 127.0.0.1 it picks itself and writes that port, a line,
to the descriptor FD once it listens. With --port PORT LOG it listens on that port instead, as another program
squatting a port of ours would. Only 127.0.0.1 is reached; any other target is written down and refused,
so a test sees what a client tries even where there is no network.
"""
import os
import socket
import socketserver
import struct
import sys
import threading

fixed_port = sys.argv[1] == "--port"
arguments = sys.argv[2:] if fixed_port else sys.argv[1:]
record = open(arguments[1], "a", buffering=1, encoding="utf-8")


def exact(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        try:
            _, methods = exact(client, 2)
            exact(client, methods)
            client.sendall(b"\x05\x00")
            _, command, _, kind = exact(client, 4)
            if kind == 1:
                host = socket.inet_ntoa(exact(client, 4))
            elif kind == 3:
                host = exact(client, exact(client, 1)[0]).decode("ascii", "replace")
            else:
                host = "[" + socket.inet_ntop(socket.AF_INET6, exact(client, 16)) + "]"
            port = struct.unpack("!H", exact(client, 2))[0]
        except (EOFError, OSError, ValueError):
            return
        record.write("%s:%d\n" % (host, port))
        refused = b"\x05\x02\x00\x01\x00\x00\x00\x00\x00\x00"
        if command != 1 or host != "127.0.0.1":
            client.sendall(refused)
            return
        try:
            upstream = socket.create_connection((host, port))
        except OSError:
            client.sendall(refused)
            return
        client.sendall(b"\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00")
        back = threading.Thread(target=pump, args=(upstream, client), daemon=True)
        back.start()
        pump(client, upstream)
        back.join()
        upstream.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", int(arguments[0]) if fixed_port else 0), Handler)
if not fixed_port:
    os.write(int(arguments[0]), b"%d\n" % server.server_address[1])
server.serve_forever()
