#!/usr/bin/env python3
"""A link with a round trip of its own on loopback: forwards each TCP connection made to
LISTEN_PORT to TARGET, and holds every piece of data DELAY_MS in each direction before it passes
it on. The pieces keep coming while earlier ones wait, so the link's throughput stays what the
two ends make of it; only what is held back is bounded (the sender waits once that is full, as a
full link makes it wait).

  delay_proxy.py LISTEN_PORT TARGET_HOST:TARGET_PORT DELAY_MS

Prints "ready" once it listens. (The kernel of the benchmark machines has no netem: a program of
our own in the path stands in for it.)
"""
import asyncio
import sys

PIECE = 256 * 1024
HELD_BYTES = 64 << 20  # at most this much on its way in one direction


async def carry(reader, writer, delay):
    """Moves what reader brings to writer, each piece delay seconds after it came."""
    loop = asyncio.get_running_loop()
    pieces = asyncio.Queue()
    room = asyncio.Semaphore(HELD_BYTES // PIECE)

    async def take():
        while True:
            await room.acquire()
            try:
                data = await reader.read(PIECE)
            except (ConnectionError, OSError):
                data = b""
            await pieces.put((loop.time() + delay, data))
            if not data:
                return

    async def give():
        try:
            while True:
                due, data = await pieces.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                room.release()
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass

    await asyncio.gather(take(), give())


async def serve(client_reader, client_writer, target, delay):
    host, port = target
    try:
        server_reader, server_writer = await asyncio.open_connection(host, port)
    except OSError:
        client_writer.close()
        return
    try:
        await asyncio.gather(carry(client_reader, server_writer, delay), carry(server_reader, client_writer, delay))
    finally:
        for writer in (client_writer, server_writer):
            writer.close()


async def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    listen_port = int(sys.argv[1])
    host, _, port = sys.argv[2].rpartition(":")
    delay = int(sys.argv[3]) / 1000.0
    server = await asyncio.start_server(
        lambda r, w: serve(r, w, (host, int(port)), delay), "127.0.0.1", listen_port, limit=PIECE)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
