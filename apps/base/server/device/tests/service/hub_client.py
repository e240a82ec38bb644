#!/usr/bin/python3
# A WebSocket client of the running service that adds a hub by address: prints each reply to
# add_veskonet_client as one JSON line, after sending a second, unknown command whose reply marks
# that nothing more came for the first. An optional third argument keeps listening that many
# seconds after the first reply before the marker is sent, so that a late second reply shows.
import asyncio
import json
import sys

import websockets

route = "ws://127.0.0.1:11395/3.8.0/ws/exhaustive"


async def main(host, port, linger):
    ws = None
    for _ in range(100):
        try:
            ws = await websockets.connect(route)
            break
        except OSError:
            await asyncio.sleep(0.05)
    await ws.send(json.dumps({"command": "add_veskonet_client", "payload": {"host": host, "port": port}}))
    sent_marker = False
    loop = asyncio.get_running_loop()
    marker_at = None
    while True:
        if marker_at is not None and not sent_marker and loop.time() >= marker_at:
            sent_marker = True
            await ws.send(json.dumps({"command": "no_such_command", "payload": {}}))
        wait = 20 if marker_at is None or sent_marker else max(0.0, marker_at - loop.time())
        try:
            message = json.loads(await asyncio.wait_for(ws.recv(), wait))
        except asyncio.TimeoutError:
            if marker_at is None or sent_marker:
                raise
            continue
        if message.get("command") == "add_veskonet_client":
            print(json.dumps(message), flush=True)
            if marker_at is None:
                marker_at = loop.time() + linger
        elif message.get("command") == "no_such_command":
            print(json.dumps({"marker": True}), flush=True)
            break
    await ws.close()


asyncio.run(main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]) if len(sys.argv) > 3 else 0.0))
