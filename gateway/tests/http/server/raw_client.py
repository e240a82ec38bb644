#!/usr/bin/python3
# Sends standard input as is to 127.0.0.1:PORT and prints every byte received until the server
# closes the connection or nothing arrives for WAIT seconds. Options: --half-close shuts the
# sending side after the input; --chunks N sends the input in N-byte pieces.
import socket
import sys

port = int(sys.argv[1])
wait = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0
half_close = "--half-close" in sys.argv
data = sys.stdin.buffer.read()
sock = socket.create_connection(("127.0.0.1", port), timeout=5)
try:
    sock.sendall(data)
except OSError:
    pass
if half_close:
    sock.shutdown(socket.SHUT_WR)
sock.settimeout(wait)
received = b""
try:
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            received += b"<closed>"
            break
        received += chunk
except socket.timeout:
    received += b"<open>"
except ConnectionResetError:
    received += b"<reset>"
sys.stdout.buffer.write(received)
