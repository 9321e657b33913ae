#!/usr/bin/python3
"""Guests behind the load balancer: many matches at once, one host killed while they play.

balancer_guests.py ADDRESS MATCHES VICTIM_PIDS
VICTIM_PIDS: the killed host's processes, separated by commas.
Prints "on NICK HOST" for each guest, HOST being the greeting its first host sent; "broken NICK"
for each match that broke when the host was killed; then "ok" when every other match was still
answered and every broken guest's next dial was answered too.
"""
import asyncio
import os
import random
import signal
import sys

LINES = [(1, 2, 3), (4, 5, 6), (7, 8, 9), (1, 4, 7), (2, 5, 8), (3, 6, 9), (1, 5, 9), (3, 5, 7)]


class Guest:
    """One side of a match by the rules as this test knows them: X moves first, X passes every
    game, the host holding it in the first."""

    def __init__(self, nick):
        self.nick = nick
        self.reader = self.writer = None
        self.mine = "O"
        self.cells = {}
        self.exchanges = 0
        self.host = None  # the first host's greeting

    async def dial(self, address):
        for _ in range(50):
            try:
                self.reader, self.writer = await asyncio.open_connection(address, 2100)
                self.writer.write(("inf" + self.nick + "\0").encode("cp1251"))
                if (await asyncio.wait_for(self.message(), 10)).startswith("in2"):
                    self.mine, self.cells = "O", {}
                    return True
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                pass
            await asyncio.sleep(0.2)
        return False

    async def message(self):
        return (await self.reader.readuntil(b"\0"))[:-1].decode("cp1251")

    def over(self):
        for line in LINES:
            marks = {self.cells.get(c) for c in line}
            if len(marks) == 1 and None not in marks:
                return True
        return len(self.cells) == 9

    def place(self, cell, mark):
        self.cells[cell] = mark
        if self.over():  # the next game: X to the other side, which moves first
            self.cells = {}
            self.mine = "X" if self.mine == "O" else "O"
            return True
        return False

    async def exchange(self):
        """The host's move, then ours where it is our turn; True while the match is answered."""
        if self.mine == "X" and not self.cells:
            await self.move()
        while True:
            text = await asyncio.wait_for(self.message(), 10)
            if text.startswith("txt") and self.host is None:
                self.host = text[3:]
            if text.startswith("HOD"):
                break
        cell = int(text[3:])
        assert cell not in self.cells, "the host moved onto a taken cell"
        ended = self.place(cell, "X" if self.mine == "O" else "O")
        if not ended or self.mine == "X":
            await self.move()
        self.exchanges += 1

    async def move(self):
        cell = random.choice([c for c in range(1, 10) if c not in self.cells])
        self.writer.write(f"HOD{cell}\0".encode("cp1251"))
        if self.place(cell, self.mine) and self.mine == "X":
            await self.move()  # that ended the game, and ours is the next first move


async def main(address, count, victim):
    guests = [Guest(f"Гость{i}") for i in range(count)]
    joined = await asyncio.gather(*(g.dial(address) for g in guests))
    if not all(joined):
        print(f"FAIL: {joined.count(False)} of {count} guests were not answered")
        return 1
    await asyncio.gather(*(g.exchange() for g in guests))
    for g in guests:
        print("on", g.nick, g.host)
    for pid in victim:  # the host dies at once, as with its machine: nothing is said
        os.kill(pid, signal.SIGKILL)

    async def survives(g):
        try:
            for _ in range(2):
                await g.exchange()
            return True
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, AssertionError):
            return False

    alive = await asyncio.gather(*(survives(g) for g in guests))
    broken = [g for g, ok in zip(guests, alive) if not ok]
    for g in broken:
        print("broken", g.nick)
        g.writer.close()
    if not broken:
        print("FAIL: no match broke")
        return 1
    redialled = await asyncio.gather(*(g.dial(address) for g in broken))
    again = await asyncio.gather(*(survives(g) for g in broken))
    if not all(redialled) or not all(again):
        print(f"FAIL: {redialled.count(False)} broken guests were not answered again, "
              f"{again.count(False)} not played")
        return 1
    print("ok", len(broken), "of", count, "broke and all dialled again")
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1], int(sys.argv[2]), [int(p) for p in sys.argv[3].split(",")])))
