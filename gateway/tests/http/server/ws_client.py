#!/usr/bin/python3
# WebSocket scenarios against ws://127.0.0.1:PORT/PATH, printing one line per event.
import asyncio
import sys

import websockets
from websockets.exceptions import ConnectionClosed

port = int(sys.argv[1])
scenario = sys.argv[2]
uri = f"ws://127.0.0.1:{port}/some/path?name=a+b&x=%41"


async def echo():
    async with websockets.connect(uri) as ws:
        await ws.send("hello")
        print("echo:", await ws.recv())
        # A fragmented message arrives joined.
        await ws.send(iter(["frag", "ment", "ed"]))
        print("echo:", await ws.recv())
        pong = await ws.ping(b"p1")
        await asyncio.wait_for(pong, 5)
        print("pong")
        await ws.send("close-me")
        try:
            await ws.recv()
        except ConnectionClosed as closed:
            print("closed:", closed.rcvd.code if closed.rcvd else None)


async def oversized():
    async with websockets.connect(uri, max_size=None) as ws:
        await ws.send("x" * (64 * 1024 + 1))
        try:
            await ws.recv()
        except ConnectionClosed as closed:
            print("closed:", closed.rcvd.code if closed.rcvd else None)


async def at_limit():
    async with websockets.connect(uri, max_size=None) as ws:
        await ws.send("y" * (64 * 1024))
        reply = await ws.recv()
        print("echo length:", len(reply))


async def client_close():
    async with websockets.connect(uri) as ws:
        await ws.send("hello")
        await ws.recv()
    print("client closed")


async def foreign_origin():
    try:
        async with websockets.connect(uri, origin="http://evil.example"):
            print("opened")
    except websockets.exceptions.InvalidStatusCode as refused:
        print("refused:", refused.status_code)


async def foreign_host():
    # Connects to this server while the Host header names another one.
    try:
        async with websockets.connect(f"ws://evil.example:{port}/some/path", host="127.0.0.1", port=port):
            print("opened")
    except websockets.exceptions.InvalidStatusCode as refused:
        print("refused:", refused.status_code)


async def receive3():
    async with websockets.connect(uri) as ws:
        await ws.send("quiet")
        for _ in range(3):
            print("got:", await ws.recv())


async def stall():
    # Connects and never reads, until the server gives up on it.
    async with websockets.connect(uri, max_queue=1, read_limit=1024) as ws:
        ws.transport.pause_reading()
        await ws.send("quiet")
        await asyncio.sleep(20)


async def wait_close():
    async with websockets.connect(uri) as ws:
        await ws.send("quiet")
        try:
            await asyncio.wait_for(ws.recv(), 20)
        except ConnectionClosed as closed:
            print("closed:", closed.rcvd.code if closed.rcvd else None)


asyncio.run(globals()[scenario]())
