#!/usr/bin/python3
"""Meetings through the load balancer, played by raw peers as the window speaks.

balancer_meetings.py ADDRESS PAIRS SOURCE
    PAIRS wait at once from SOURCE, each given a code; then each one's friend dials with that
    code, written as the window sends it. Prints "codes N", "joined N", "refused N" and the
    slowest first answers ("slowest code SECONDS", "slowest answer to a friend SECONDS"); each
    joined pair passes a line each way, and the one
    who waited must be told the friend's own address (SOURCE, as the balancer's header names it).
balancer_meetings.py ADDRESS computer SOURCE
    A match with the computer: prints "computer SECONDS", the time to its acceptance, once it has
    answered a move.
"""
import asyncio
import sys

ANSWER = 10  # seconds any answer may take before the peer gives up


async def dial(address, source):
    return await asyncio.open_connection(address, 2100, local_addr=(source, 0))


async def message(reader):
    return (await asyncio.wait_for(reader.readuntil(b"\0"), ANSWER))[:-1]


async def timed(writer, reader, first):
    """Sends the first message; returns the answer and how long it took."""
    loop = asyncio.get_running_loop()
    start = loop.time()
    writer.write(first)
    answer = await message(reader)
    return answer, loop.time() - start


async def wait(address, source):
    reader, writer = await dial(address, source)
    answer, took = await timed(writer, reader, b"wai\0")
    assert answer.startswith(b"cod") and len(answer) == 14, f"not a code: {answer!r}"
    return reader, writer, answer[3:], took


async def meet(address, source, waiting, index):
    """The friend of one who waits; True once the two have passed a line each way."""
    w_reader, w_writer, code, _ = waiting
    reader, writer = await dial(address, source)
    try:
        answer, took = await timed(writer, reader, b"mee" + code + b"\0")
    except (asyncio.IncompleteReadError, ConnectionError):
        return False, None  # a host that took it for a guesser closes without a word
    if answer != b"joi":
        assert answer.startswith(b"nom"), f"neither joined nor refused: {answer!r}"
        writer.close()
        return False, took
    told = await message(w_reader)
    assert told == b"joi" + source.encode(), f"the one who waited was told {told!r}"
    w_writer.write(b"txtfrom the one who waited %d\0" % index)
    writer.write(b"txtfrom the friend %d\0" % index)
    assert await message(reader) == b"txtfrom the one who waited %d" % index
    assert await message(w_reader) == b"txtfrom the friend %d" % index
    writer.close()
    return True, took


async def meetings(address, pairs, source):
    waiting = await asyncio.gather(*(wait(address, source) for _ in range(pairs)))
    print("codes", len({w[2] for w in waiting}))
    met = await asyncio.gather(*(meet(address, source, w, i) for i, w in enumerate(waiting)))
    print("joined", sum(1 for ok, _ in met if ok))
    print("refused", sum(1 for ok, _ in met if not ok))
    print("slowest code", round(max(w[3] for w in waiting), 3))
    print("slowest answer to a friend", round(max([t for _, t in met if t is not None], default=0), 3))
    for w in waiting:
        w[1].close()
    return 0


async def computer(address, source):
    reader, writer = await dial(address, source)
    answer, took = await timed(writer, reader, "infГость\0".encode("cp1251"))
    assert answer.startswith(b"in2"), f"not accepted: {answer!r}"
    # The computer holds X in the first game: its move, ours elsewhere, its answer.
    while not (text := await message(reader)).startswith(b"HOD"):
        pass
    writer.write(b"HOD%d\0" % (1 if text != b"HOD1" else 2))
    while not (await message(reader)).startswith(b"HOD"):
        pass
    print("computer", round(took, 3))
    writer.close()
    return 0


if __name__ == "__main__":
    if sys.argv[2] == "computer":
        sys.exit(asyncio.run(computer(sys.argv[1], sys.argv[3])))
    sys.exit(asyncio.run(meetings(sys.argv[1], int(sys.argv[2]), sys.argv[3])))
