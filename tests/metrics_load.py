"""Guests on port 2100 of ADDRESS for SECONDS, each stopping right after a host move, so that
every move the host sent is one a guest read; prints the host moves read in all.
   metrics_load.py ADDRESS GUESTS SECONDS
"""
import asyncio
import sys
import time

from balancer_guests import Guest


async def play(g, address, until):
    if not await g.dial(address):
        return -1
    moves = 0
    if g.mine == "X" and not g.cells:
        await g.move()
    while True:
        text = await asyncio.wait_for(g.message(), 10)
        if not text.startswith("HOD"):
            continue
        moves += 1
        ended = g.place(int(text[3:]), "X" if g.mine == "O" else "O")
        if time.monotonic() >= until:
            break
        if not ended or g.mine == "X":
            await g.move()
    g.writer.write(b"cls\0")
    try:
        while True:
            text = await asyncio.wait_for(g.message(), 5)
            moves += text.startswith("HOD")
    except (asyncio.IncompleteReadError, asyncio.TimeoutError, OSError):
        pass
    return moves


async def main(address, count, seconds):
    until = time.monotonic() + seconds
    got = await asyncio.gather(*(play(Guest(f"Счетчик{i}"), address, until) for i in range(count)))
    if min(got) < 0:
        print("FAIL: a guest was not answered")
        return 1
    print(sum(got))
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]))))
