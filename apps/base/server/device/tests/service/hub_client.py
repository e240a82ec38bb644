#!/usr/bin/python3
# A WebSocket client of the running service that adds a hub by address: prints each reply to
# add_veskonet_client as one JSON line, after sending a second, unknown command whose reply marks
# that nothing more came for the first.
import asyncio
import json
import sys

import websockets

route = "ws://127.0.0.1:11395/3.8.0/ws/exhaustive"


async def main(host, port):
    ws = None
    for _ in range(100):
        try:
            ws = await websockets.connect(route)
            break
        except OSError:
            await asyncio.sleep(0.05)
    await ws.send(json.dumps({"command": "add_veskonet_client", "payload": {"host": host, "port": port}}))
    sent_marker = False
    while True:
        message = json.loads(await asyncio.wait_for(ws.recv(), 20))
        if message.get("command") == "add_veskonet_client":
            print(json.dumps(message), flush=True)
            if not sent_marker:
                sent_marker = True
                await ws.send(json.dumps({"command": "no_such_command", "payload": {}}))
        elif message.get("command") == "no_such_command":
            print(json.dumps({"marker": True}), flush=True)
            break
    await ws.close()


asyncio.run(main(sys.argv[1], int(sys.argv[2])))
