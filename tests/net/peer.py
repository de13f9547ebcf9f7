# SPDX-License-Identifier: Apache-2.0
"""A peer for the socket tests, on loopback, with Python's socket module.

    peer.py echo HOST             accept one connection, send back every byte
                                  received until the other side ends sending
    peer.py count HOST            accept one connection, read until it ends,
                                  print the number of bytes received
    peer.py hold HOST             accept one connection and never read from it
                                  until stdin closes
    peer.py send HOST PORT HEX    connect, send the bytes HEX, end sending, print
                                  what came back in hex

The server modes print their port on the first line of stdout.
"""
import socket
import sys


def listen(host):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    server = socket.socket(family, socket.SOCK_STREAM)
    server.bind((host, 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    connection, _ = server.accept()
    server.close()
    return connection


def receive_all(connection):
    chunks = []
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def main(mode, host, *rest):
    if mode == "send":
        port, payload = int(rest[0]), bytes.fromhex(rest[1])
        with socket.create_connection((host, port)) as connection:
            connection.sendall(payload)
            connection.shutdown(socket.SHUT_WR)
            print(receive_all(connection).hex(), flush=True)
        return
    connection = listen(host)
    if mode == "echo":
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            connection.sendall(chunk)
    elif mode == "count":
        print(len(receive_all(connection)), flush=True)
    elif mode == "hold":
        sys.stdin.read()
    connection.close()


if __name__ == "__main__":
    main(*sys.argv[1:])
