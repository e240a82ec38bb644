#!/usr/bin/python3
# "greeting N": prints the first N messages as received, one per line.
# "commands CASES": sends device commands over one connection to ws://127.0.0.1:PORT/3.8.0/ws/exhaustive.
# CASES is a JSON array of {"text": message, "replies": n}. After each message a sentinel
# command follows; the replies to the message are what arrives before the sentinel's reply,
# or until n have arrived when they come later. Prints one JSON array of replies per case.
import asyncio
import json
import sys

import websockets

port = int(sys.argv[1])
scenario = sys.argv[2]
uri = f"ws://127.0.0.1:{port}/3.8.0/ws/exhaustive"
sentinel = '{"command":"sentinel","payload":{}}'


async def next_reply(ws):
    # Skips server_info, the replay and broadcasts: replies carry no "type".
    while True:
        message = json.loads(await asyncio.wait_for(ws.recv(), 20))
        if "type" not in message:
            return message


async def greeting(count):
    async with websockets.connect(uri) as ws:
        for _ in range(count):
            print(await asyncio.wait_for(ws.recv(), 20), flush=True)


async def commands(cases):
    async with websockets.connect(uri) as ws:
        for case in cases:
            await ws.send(case["text"])
            await ws.send(sentinel)
            replies = []
            seen_sentinel = False
            while not seen_sentinel or len(replies) < case["replies"]:
                reply = await next_reply(ws)
                if reply.get("command") == "sentinel":
                    seen_sentinel = True
                else:
                    replies.append(reply)
            print(json.dumps(replies, sort_keys=True), flush=True)


if scenario == "greeting":
    asyncio.run(greeting(int(sys.argv[3])))
else:
    asyncio.run(commands(json.load(open(sys.argv[3]))))
