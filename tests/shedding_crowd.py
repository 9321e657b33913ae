"""Honest players at a human pace and a flood of idlers beside them, against a host short of room.
   shedding_crowd.py PORT SECONDS IDLERS PLAYER_SOURCES IDLER_SOURCES
PLAYER_SOURCES: one address a match, separated by commas (an address may come again);
IDLER_SOURCES: the addresses the IDLERS connections (connected, never a word) come from in turn.
The players are answered first, then the idlers connect, then the players play on for SECONDS.
Prints "kept K of P, slowest answer S s, shed D of N idlers (E not connected)", then holds every
connection until its standard input closes. A player is lost if a move of its goes unanswered
for three seconds or its connection ends.
"""
import asyncio
import resource
import socket
import sys
import time

from balancer_guests import Guest

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

PACE = 0.3  # seconds a player takes over a move
ANSWER = 3.0  # seconds within which the host's move must come


def target(source):
    return "2001:db8:5::1" if ":" in source else "127.0.0.1"


class Player(Guest):
    async def join(self, port, source):
        self.reader, self.writer = await asyncio.open_connection(target(source), port, local_addr=(source, 0))
        self.writer.write(("inf" + self.nick + "\0").encode("cp1251"))
        while not (await asyncio.wait_for(self.message(), ANSWER)).startswith("in2"):
            pass

    async def answer(self):
        while True:
            text = await asyncio.wait_for(self.message(), ANSWER)
            if text.startswith("HOD"):
                return int(text[3:])

    async def play(self, deadline):
        """Plays until the deadline is set and past; the slowest answer, or None once lost."""
        slowest = 0.0
        try:
            while True:
                asked = time.monotonic()
                cell = await self.answer()
                slowest = max(slowest, time.monotonic() - asked)
                ended = self.place(cell, "X" if self.mine == "O" else "O")
                if deadline.done() and time.monotonic() >= deadline.result():
                    return slowest  # every move sent was answered
                if not ended or self.mine == "X":
                    await asyncio.sleep(PACE)
                    await self.move()
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ValueError):
            return None


async def idle(port, source):
    family = socket.AF_INET6 if ":" in source else socket.AF_INET
    s = socket.socket(family)
    s.setblocking(False)
    try:
        s.bind((source, 0))
        await asyncio.wait_for(asyncio.get_running_loop().sock_connect(s, (target(source), port)), ANSWER)
        return s
    except (OSError, asyncio.TimeoutError):
        s.close()
        return None


def closed(s):
    try:
        return s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True  # reset by the host


async def main(port, seconds, count, player_sources, idler_sources):
    players = [Player(f"Честный{i}") for i in range(len(player_sources))]
    await asyncio.gather(*(p.join(port, source) for p, source in zip(players, player_sources)))
    deadline = asyncio.get_running_loop().create_future()
    games = [asyncio.create_task(p.play(deadline)) for p in players]
    await asyncio.sleep(PACE * 2)  # a few moves in before the flood
    idlers = [await idle(port, idler_sources[i % len(idler_sources)]) for i in range(count)]
    deadline.set_result(time.monotonic() + seconds)
    results = await asyncio.gather(*games)
    held = [s for s in idlers if s]
    kept = [r for r in results if r is not None]
    shed = sum(closed(s) for s in held)
    slowest = max(kept, default=0.0)
    print(f"kept {len(kept)} of {len(players)}, slowest answer {slowest:.3f} s, "
          f"shed {shed} of {count} idlers ({count - len(held)} not connected)", flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(","),
                     sys.argv[5].split(",")))
