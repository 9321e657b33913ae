#!/usr/bin/python3
"""Guests that dial the computer on port 2100 without pause while its service is restarted.

restart_guests.py SECONDS
Each guest dials, is answered "in2", plays a few exchanges by the test's own rules and hangs
up, again and again. A match in play when the service stops is closed by it; the guest dials
again. Exits 0 when no dial was refused and every dial was answered or closed, never left
hanging; prints what it counted.
"""
import asyncio
import random
import sys
import time

from balancer_guests import Guest

GUESTS = 30
counts = {"dials": 0, "answered": 0, "refused": 0, "unanswered": 0, "closed before answering": 0,
          "stopped in play": 0, "played out": 0}


async def guest(index, until):
    g = Guest(f"Гость{index}")
    while time.monotonic() < until:
        try:
            g.reader, g.writer = await asyncio.open_connection("127.0.0.1", 2100)
        except ConnectionRefusedError:
            counts["refused"] += 1
            await asyncio.sleep(0.05)
            continue
        counts["dials"] += 1
        g.writer.write(("inf" + g.nick + "\0").encode("cp1251"))
        try:
            answer = await asyncio.wait_for(g.message(), 10)
            assert answer.startswith("in2"), answer
        except asyncio.TimeoutError:
            counts["unanswered"] += 1
            g.writer.close()
            continue
        except (asyncio.IncompleteReadError, ConnectionError):
            # Taken by the process that was stopping, before it read the introduction.
            counts["closed before answering"] += 1
            g.writer.close()
            continue
        counts["answered"] += 1
        g.mine, g.cells = "O", {}
        try:
            for _ in range(random.randint(1, 4)):  # the service thinks before each move
                await g.exchange()
            counts["played out"] += 1
        except (asyncio.IncompleteReadError, ConnectionError):
            counts["stopped in play"] += 1
        g.writer.close()


async def main(seconds):
    until = time.monotonic() + seconds
    await asyncio.gather(*(guest(i, until) for i in range(GUESTS)))
    print(", ".join(f"{k} {v}" for k, v in counts.items()))
    ok = counts["refused"] == 0 and counts["unanswered"] == 0 and counts["answered"] > GUESTS
    print("ok" if ok else "FAIL: a dial was refused or left unanswered")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(asyncio.run(main(float(sys.argv[1]))))
