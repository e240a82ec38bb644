#!/usr/bin/env python3
"""Emulated veskonet hubs for tests: the TCP side of the protocol and UDP discovery replies.

Written from the protocol's byte tables alone (Python 3 standard library only). One process runs
any number of hubs, each on its own TCP port, described by a JSON file:

  {"hubs": [{"id": "a", "serial": "HUB0001", "name": "Hub A",
             "listen": "127.0.0.1", "udp_address": "10.77.0.2",
             "devices": [{"serial": "DEV0001", "name": "Probe", "flags": 16,
                          "chips": [1, 2], "calpoints": [[1, 2, 3, 4, 5, 6], ...],
                          "values": [[1, 0, 21.5], [2, 0, 40.0]], "attached": true}],
             "faults": {...}}],
   "udp": {"port": 10395, "bind": "0.0.0.0", "short_replies": false,
           "outside_address": null}}

A name may be given as "name_hex" (raw bytes) instead of "name"; a value is [unit, type, number]
where type 0 packs a float and any other type a 32-bit integer.

Faults, per hub:
  unknown_code: N      after the hello response, send the byte N
  truncate_list: true  send half of the list response, then close
  reset_in_list: true  send half of the list response, then reset the connection
  wrong_channel_count: K  data responses carry K more channel blocks for their first device
  extra_device_block: true  data responses carry one device block nobody subscribed to
  refuse_subscribe: E  answer every subscribe with error E
  no_pong: true        leave pings unanswered
  split: true          send every byte in a segment of its own
  stall: true          accept connections and never read from them
  hold_hello: true     read requests but answer no hello until "release <hub>"
  slow_data: S         wait S seconds before each data response

Standard output, one line per event: "tcp <hub> <port>", "udp <port>", "ready",
"recv <hub> <hex>" for every request, "probe <host> <port>", "closed <hub>".
Standard input, one command per line: "connect <hub> <serial>", "disconnect <hub> <serial>",
"send <hub> <hex>", "drop <hub>" (closes its connections), "release <hub>" (answers held hellos),
"set <hub> <serial> <channel> <number>" (a new value), "channels <hub> <serial> <count>" (from now
on the device is listed with that many channels, while its connect events keep its own),
"rechannel <hub> <serial> <count>" (the device itself has that many channels from now on, its last
chip repeated or the last ones cut: its list responses, connect events and the data of every open
connection carry the new count at once, and no connection is told), "quit". A list response
carries at most 255 devices (its count is one byte); the others come only as connect events
("connect"). Every command is acknowledged with "done <command>" once it has taken effect.

The data response carries no counts: a client frames it by the channel counts it was told. So
each connection frames a device's data blocks with the count it last told that connection, by a
list response or a connect event, and "channels" takes effect on a connection with the next list
response it answers; what a connection tells and the data it frames go out under one lock, in
the order they are sent. Only "rechannel" (and the "wrong_channel_count" fault) puts a
connection's data out of step with what its client was told.
"""

import json
import socket
import struct
import sys
import threading
import time

MAGIC = 0x289B
REQUEST_PAYLOAD = {0: 4, 1: 0, 2: 7, 3: 7, 4: 0, 5: 4, 6: 8, 7: 0}

out_lock = threading.Lock()


def emit(*words):
    with out_lock:
        sys.stdout.write(" ".join(str(w) for w in words) + "\n")
        sys.stdout.flush()


def serial_field(serial):
    raw = serial.encode("latin-1")[:7]
    return raw + b"\0" * (7 - len(raw))


def name_bytes(entry):
    if "name_hex" in entry:
        return bytes.fromhex(entry["name_hex"])
    return entry.get("name", "").encode("utf-8")


class Device:
    def __init__(self, spec):
        self.serial = spec["serial"]
        self.name = name_bytes(spec)
        self.firmware = spec.get("firmware", [1, 0])
        self.port = spec.get("port", 1)
        self.flags = spec.get("flags", 0)
        self.chips = spec.get("chips", [])
        self.calpoints = spec.get("calpoints", [])
        self.values = spec.get("values", [])
        self.attached = spec.get("attached", True)
        self.listed_count = None

    def listed(self):
        """The channel count of list responses."""
        return len(self.chips) if self.listed_count is None else self.listed_count

    def rechannel(self, count):
        """Gives the device count channels of its own: its last chip (or chip 1) repeated, or the
        last ones cut, with their calibration points and values."""
        self.chips = self.padded_chips(count)
        self.calpoints = self.calpoints[:count]
        self.values = self.values[:count]
        self.listed_count = None

    def padded_chips(self, count):
        return (self.chips + [self.chips[-1] if self.chips else 1] * count)[:count]

    def description(self, count=None):
        """Header block, name, channel blocks with their calibration blocks; count channels when
        given (the chips repeat their last one, or chip 1, past the device's own)."""
        chips = self.chips if count is None else self.padded_chips(count)
        out = bytearray(serial_field(self.serial))
        out += bytes([self.firmware[0], self.firmware[1], self.port])
        out += struct.pack(">I", self.flags)
        out += bytes([len(chips), len(self.name)])
        out += self.name
        for index, chip in enumerate(chips):
            out += struct.pack(">H", chip)
            if self.flags & 0x10:
                points = self.calpoints[index] if index < len(self.calpoints) else [float("nan")] * 6
                out += struct.pack(">6d", *points)
        return bytes(out)

    def channel_blocks(self, count):
        out = bytearray()
        for index in range(count):
            unit, kind, number = self.values[index] if index < len(self.values) else [0, 3, 1]
            out += bytes([unit, kind])
            out += struct.pack(">f", number) if kind == 0 else struct.pack(">I", int(number) & 0xFFFFFFFF)
        return bytes(out)


class Connection:
    def __init__(self, hub, sock):
        self.hub = hub
        self.sock = sock
        self.subscribed = []
        self.announced = set()
        # serial -> the channel count this connection last told for it, which frames its data.
        self.told = {}
        # Re-entrant: what is told (a list, a connect event) is recorded and sent under it, and a
        # data response is framed and sent under it, so the two keep the order of the stream.
        self.send_lock = threading.RLock()
        self.open = True
        self.data_counter = 0

    def send(self, data):
        with self.send_lock:
            if not self.open:
                return
            try:
                if self.hub.faults.get("split"):
                    for byte in data:
                        self.sock.sendall(bytes([byte]))
                        time.sleep(0.001)
                else:
                    self.sock.sendall(data)
            except OSError:
                self.open = False

    def close(self, reset=False):
        with self.send_lock:
            if not self.open:
                return
            self.open = False
            if reset:
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                try:
                    self.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self.sock.close()

    def recv_exact(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def serve(self):
        if self.hub.faults.get("stall"):
            while self.open and not self.hub.stopping:
                time.sleep(0.05)
            return
        try:
            while self.open:
                code = self.recv_exact(1)[0]
                payload = self.recv_exact(REQUEST_PAYLOAD.get(code, 0))
                emit("recv", self.hub.id, (bytes([code]) + payload).hex())
                self.answer(code, payload)
        except (ConnectionError, OSError):
            pass
        finally:
            self.hub.forget(self)
            self.close()
            emit("closed", self.hub.id)

    def answer(self, code, payload):
        hub = self.hub
        faults = hub.faults
        if code == 0:
            while not hub.hello_released.wait(0.05):
                if hub.stopping or not self.open:
                    return
            version = hub.version
            out = bytes([0, hub.protocol, version[0], version[1], version[2]])
            out += serial_field(hub.serial) + bytes([len(hub.name)]) + hub.name
            self.send(out)
            if "unknown_code" in faults:
                self.send(bytes([faults["unknown_code"]]))
        elif code == 1:
            if faults.get("truncate_list") or faults.get("reset_in_list"):
                out = self.list_response()
                self.send(out[: len(out) // 2])
                time.sleep(0.05)
                self.close(reset=bool(faults.get("reset_in_list")))
                return
            with self.send_lock:
                self.send(self.list_response())
        elif code in (2, 3):
            serial = payload.split(b"\0", 1)[0].decode("latin-1")
            device = hub.device(serial)
            if code == 2:
                error = faults.get("refuse_subscribe", 0) if device else 1
                self.send(bytes([2, error]) + payload)
                if error == 0 and serial not in self.subscribed:
                    self.subscribed.append(serial)
                    if device.attached and serial not in self.announced:
                        self.announce(device)
            else:
                if serial in self.subscribed:
                    self.subscribed.remove(serial)
                self.send(bytes([3, 0]) + payload)
        elif code == 4:
            if faults.get("slow_data"):
                time.sleep(faults["slow_data"])
            with self.send_lock:
                self.send(self.data_response())
        elif code == 7:
            if not faults.get("no_pong"):
                self.send(bytes([7]))

    def list_response(self):
        """The attached devices with their listed counts, which this connection is told."""
        devices = [d for d in self.hub.devices if d.attached][:255]
        for device in devices:
            self.told[device.serial] = device.listed()
        return bytes([1, len(devices)]) + b"".join(d.description(self.told[d.serial]) for d in devices)

    def data_response(self):
        """The values of the announced devices it subscribed, each with the count last told."""
        faults = self.hub.faults
        self.data_counter += 1
        out = bytearray([4]) + struct.pack(">Q", self.data_counter)
        first = True
        for serial in self.subscribed:
            device = self.hub.device(serial)
            if device is None or serial not in self.announced:
                continue
            count = self.told.get(serial, len(device.chips))
            if first:
                count += faults.get("wrong_channel_count", 0)
                first = False
            out += serial_field(serial) + device.channel_blocks(count)
        if faults.get("extra_device_block"):
            out += serial_field("XTRA001")
        return bytes(out)

    def announce(self, device):
        with self.send_lock:
            self.announced.add(device.serial)
            self.told[device.serial] = len(device.chips)
            self.send(bytes([5]) + struct.pack(">Q", int(time.time())) + device.description())

    def withdraw(self, device):
        with self.send_lock:
            self.announced.discard(device.serial)
            self.send(bytes([6]) + struct.pack(">Q", int(time.time())) + serial_field(device.serial))

    def recount(self, device):
        """The device's data carries its own count from now on, untold."""
        with self.send_lock:
            if device.serial in self.told:
                self.told[device.serial] = len(device.chips)


class Hub:
    def __init__(self, spec):
        self.id = spec["id"]
        self.serial = spec["serial"]
        self.name = name_bytes(spec)
        self.protocol = spec.get("protocol", 1)
        self.version = spec.get("version", [1, 0, 0])
        self.devices = [Device(d) for d in spec.get("devices") or []]
        self.faults = spec.get("faults", {})
        self.udp_address = spec.get("udp_address")
        self.connections = []
        self.lock = threading.Lock()
        self.stopping = False
        self.hello_released = threading.Event()
        if not self.faults.get("hold_hello"):
            self.hello_released.set()
        listen = spec.get("listen", "127.0.0.1")
        family = socket.AF_INET6 if ":" in listen else socket.AF_INET
        self.listener = socket.socket(family, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.faults.get("stall"):
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.listener.bind((listen, spec.get("port", 0)))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]

    def device(self, serial):
        for device in self.devices:
            if device.serial == serial:
                return device
        return None

    def forget(self, connection):
        with self.lock:
            if connection in self.connections:
                self.connections.remove(connection)

    def accept_loop(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            connection = Connection(self, sock)
            with self.lock:
                self.connections.append(connection)
            threading.Thread(target=connection.serve, daemon=True).start()

    def attach(self, serial):
        device = self.device(serial)
        if device is None:
            return
        device.attached = True
        with self.lock:
            connections = list(self.connections)
        for connection in connections:
            connection.announce(device)

    def detach(self, serial):
        device = self.device(serial)
        if device is None:
            return
        device.attached = False
        with self.lock:
            connections = list(self.connections)
        for connection in connections:
            connection.withdraw(device)

    def rechannel(self, serial, count):
        device = self.device(serial)
        if device is None:
            return
        with self.lock:
            connections = list(self.connections)
        device.rechannel(count)
        for connection in connections:
            connection.recount(device)

    def drop(self):
        with self.lock:
            connections = list(self.connections)
        for connection in connections:
            connection.close()

    def send_raw(self, data):
        with self.lock:
            connections = list(self.connections)
        for connection in connections:
            connection.send(data)

    def discovery_reply(self):
        out = struct.pack(">H", MAGIC) + b"\x01\x02\x03\x04"
        out += bytes([min(255, len([d for d in self.devices if d.attached]))]) + serial_field(self.serial)
        return out + bytes([len(self.name)]) + self.name


class Discovery:
    def __init__(self, spec, hubs):
        self.hubs = hubs
        self.short_replies = spec.get("short_replies", False)
        self.outside_address = spec.get("outside_address")
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((spec.get("bind", "0.0.0.0"), spec.get("port", 10395)))
        self.port = self.sock.getsockname()[1]

    @staticmethod
    def reply_socket(address):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((address, 0))
        return sock

    def loop(self):
        while True:
            data, sender = self.sock.recvfrom(2048)
            emit("probe", sender[0], sender[1], data.hex())
            if data != bytes([0x00, 0x28, 0x9B, 0x01, 0x01]):
                continue
            self.answer(sender)

    def answer(self, sender):
        repliers = [h for h in self.hubs if h.udp_address]
        if self.short_replies and repliers:
            sock = self.reply_socket(repliers[0].udp_address)
            full = repliers[0].discovery_reply()
            for size in range(15):
                sock.sendto(full[:size], sender)
            sock.close()
        if self.outside_address:
            outsider = struct.pack(">H", MAGIC) + b"\0\0\0\0" + bytes([1]) + serial_field("OUTSIDE")
            outsider += bytes([7]) + b"outside"
            sock = self.reply_socket(self.outside_address)
            sock.sendto(outsider, sender)
            sock.close()
        for hub in repliers:
            sock = self.reply_socket(hub.udp_address)
            sock.sendto(hub.discovery_reply(), sender)
            sock.close()


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: hub_emulator.py CONFIG.json\n")
        return 2
    with open(sys.argv[1], encoding="utf-8") as config_file:
        config = json.load(config_file)
    hubs = [Hub(spec) for spec in config.get("hubs", [])]
    for hub in hubs:
        threading.Thread(target=hub.accept_loop, daemon=True).start()
        emit("tcp", hub.id, hub.port)
    if "udp" in config:
        discovery = Discovery(config["udp"], hubs)
        threading.Thread(target=discovery.loop, daemon=True).start()
        emit("udp", discovery.port)
    emit("ready")
    by_id = {hub.id: hub for hub in hubs}
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if len(words) == 5 and words[0] == "set" and words[1] in by_id:
            device = by_id[words[1]].device(words[2])
            if device is not None and int(words[3]) < len(device.values):
                device.values[int(words[3])][2] = float(words[4])
        if len(words) == 4 and words[0] == "channels" and words[1] in by_id:
            device = by_id[words[1]].device(words[2])
            if device is not None:
                device.listed_count = max(0, min(255, int(words[3])))
        if len(words) == 4 and words[0] == "rechannel" and words[1] in by_id:
            by_id[words[1]].rechannel(words[2], max(0, min(255, int(words[3]))))
        if len(words) == 2 and words[0] == "drop" and words[1] in by_id:
            by_id[words[1]].drop()
        if len(words) == 2 and words[0] == "release" and words[1] in by_id:
            by_id[words[1]].hello_released.set()
        if len(words) == 3 and words[1] in by_id:
            hub = by_id[words[1]]
            if words[0] == "connect":
                hub.attach(words[2])
            elif words[0] == "disconnect":
                hub.detach(words[2])
            elif words[0] == "send":
                hub.send_raw(bytes.fromhex(words[2]))
        emit("done", words[0])
    for hub in hubs:
        hub.stopping = True
    return 0


if __name__ == "__main__":
    sys.exit(main())
