#!/usr/bin/python3
# WebSocket clients of the running service on ws://127.0.0.1:11395, one scenario per run,
# printing one line per event.
import asyncio
import json
import os
import sys

import websockets
from websockets.exceptions import ConnectionClosed, InvalidStatusCode

scenario = sys.argv[1]
base = "ws://127.0.0.1:11395"
route = base + "/3.8.0/ws/exhaustive"


async def connect(uri=route, **options):
    # The listener may still be starting.
    for _ in range(100):
        try:
            return await websockets.connect(uri, **options)
        except OSError:
            await asyncio.sleep(0.05)
    return await websockets.connect(uri, **options)


def summary(text):
    message = json.loads(text)
    line = {"type": message.get("type"), "serial": message.get("serial")}
    if line["type"] == "server_info":
        line["password"] = message["config"]["service"]["mqtt"]["clients"]["defaults"]["password"]
    if line["type"] == "update_value":
        line["t"] = message["exhaustive_devices"]["channels"]["temperature"]["value"]["timestamp"]
    return line


async def session(marker):
    # Reads until the service closes; touches marker once both devices sent ten updates.
    ws = await connect()
    updates = {}
    try:
        while True:
            line = summary(await ws.recv())
            print(json.dumps(line), flush=True)
            if line["type"] == "update_value":
                updates[line["serial"]] = updates.get(line["serial"], 0) + 1
                if len(updates) == 2 and min(updates.values()) >= 10 and not os.path.exists(marker):
                    open(marker, "w").close()
    except ConnectionClosed as closed:
        print(json.dumps({"closed": closed.rcvd.code if closed.rcvd else None}), flush=True)


async def other_path():
    ws = await connect(base + "/3.8.0/ws/other")
    try:
        await asyncio.wait_for(ws.recv(), 10)
        print("received")
    except ConnectionClosed as closed:
        print("closed:", closed.rcvd.code if closed.rcvd else None)


async def crowd(count):
    async def one():
        ws = await connect()
        lines = [summary(await ws.recv()) for _ in range(3)]
        await ws.close()
        return [(line["type"], line["serial"]) for line in lines]

    for lines in await asyncio.gather(*(one() for _ in range(count))):
        print(json.dumps(lines))


async def reply_to(ws):
    while True:
        message = json.loads(await asyncio.wait_for(ws.recv(), 10))
        if "type" not in message:
            return message


async def fragments_and_pings():
    ws = await connect()
    await ws.send(iter(['{"command":"set_kvn_frc",', '"payload":{"serial":"SIM0001",', '"value":500}}']))
    print("reply:", json.dumps(await reply_to(ws), sort_keys=True))
    pong = await ws.ping(b"are you there")
    await asyncio.wait_for(pong, 10)
    print("pong")
    await ws.close()


async def abrupt():
    ws = await connect()
    await ws.recv()
    ws.transport.abort()
    print("aborted")


async def stall():
    # Never reads, while each command is answered with a refusal that echoes its 60 KB payload.
    ws = await connect(max_queue=1, read_limit=1024, write_limit=1024)
    ws.transport.pause_reading()
    filler = "f" * (60 * 1024)
    try:
        for _ in range(400):
            await ws.send(json.dumps({"command": "no_such_command", "payload": {"filler": filler}}))
        print("sent")
    except ConnectionClosed:
        print("closed while sending")


async def oversized():
    ws = await connect(max_size=None)
    await ws.send("x" * (64 * 1024 + 1))
    try:
        while True:
            await asyncio.wait_for(ws.recv(), 10)
    except ConnectionClosed as closed:
        print("closed:", closed.rcvd.code if closed.rcvd else None)


async def foreign_origin():
    try:
        await connect(origin="http://evil.example")
        print("opened")
    except InvalidStatusCode as refused:
        print("refused:", refused.status_code)


arguments = sys.argv[2:]
runs = {
    "session": lambda: session(arguments[0]),
    "other_path": other_path,
    "crowd": lambda: crowd(int(arguments[0])),
    "fragments_and_pings": fragments_and_pings,
    "abrupt": abrupt,
    "stall": stall,
    "oversized": oversized,
    "foreign_origin": foreign_origin,
}
asyncio.run(runs[scenario]())
