#!/usr/bin/env python3
# Raw players of the carrier-grade NAT bed, speaking exact bytes to the public host at
# 198.51.100.10:2100. Each command prints what it saw and exits 0 when it went as expected.
#   wait N CODES FROM   N waiting, their codes written to CODES; each friend must come from FROM
#                       and every pair passes bytes both ways
#   meet CODES          a friend for each code in CODES, in order
#   meet-one CODE       one friend; prints the host's first answer
#   friend CODE         the friend of a waiting window: a match's opening, two moves
#   silent-listen PORT MET_FILE   a plain listener, no keep-alive: accepts one connection and
#                       speaks on it once MET_FILE appears
#   silent-wait PORT MET_FILE     its client, silent: prints "reached" if the listener's bytes
#                       reach it within 10 s of MET_FILE appearing, "dead" otherwise
import asyncio
import os
import socket
import sys
import time

HOST, PORT = "198.51.100.10", 2100


def wire(text):
    return text.encode("cp1251") + b"\0"


def write_file(path, text):
    with open(path + ".part", "w") as f:
        f.write(text)
    os.rename(path + ".part", path)


async def message(reader):
    return (await asyncio.wait_for(reader.readuntil(b"\0"), 20))[:-1].decode("cp1251")


async def exactly(reader, size):
    return await asyncio.wait_for(reader.readexactly(size), 20)


async def wait_many(count, codes_path, origin):
    gate = asyncio.Semaphore(20)

    async def one(i):
        async with gate:
            reader, writer = await asyncio.open_connection(HOST, PORT)
            writer.write(wire("wai"))
            answer = await message(reader)
        assert answer.startswith("cod"), answer
        return i, reader, writer, answer[3:]

    waiting = await asyncio.gather(*(one(i) for i in range(count)))
    codes = [w[3] for w in waiting]
    assert len(set(codes)) == count, "codes repeated"
    write_file(codes_path, "\n".join(codes) + "\n")

    async def met(i, reader, writer, _code):
        joined = await asyncio.wait_for(message(reader), 60)
        assert joined == "joi" + origin, joined
        writer.write(b"to the guest %d\0" % i + bytes(range(1, 256)))
        got = await exactly(reader, len(b"to the host %d\0" % i))
        assert got == b"to the host %d\0" % i, got
        writer.close()

    await asyncio.gather(*(met(*w) for w in waiting))
    print(f"{count} waited and met")


async def meet_many(codes_path):
    codes = open(codes_path).read().split()
    gate = asyncio.Semaphore(20)

    async def one(i, code):
        async with gate:
            reader, writer = await asyncio.open_connection(HOST, PORT)
            writer.write(wire("mee" + code))
            answer = await message(reader)
            assert answer == "joi", answer
            writer.write(b"to the host %d\0" % i)
            expected = b"to the guest %d\0" % i + bytes(range(1, 256))
            got = await exactly(reader, len(expected))
            assert got == expected, got
            writer.close()

    await asyncio.gather(*(one(i, c) for i, c in enumerate(codes)))
    print(f"{len(codes)} met")


async def meet_one(code):
    reader, writer = await asyncio.open_connection(HOST, PORT)
    writer.write(wire("mee" + code))
    print(await message(reader))
    writer.close()


async def friend(code):
    reader, writer = await asyncio.open_connection(HOST, PORT)
    writer.write(wire("mee" + code))
    for said, expected in ((None, "joi"), ("infПетя", "in2Вася"), (None, "HOD5"), ("HOD1", "HOD2")):
        if said:
            writer.write(wire(said))
        got = await asyncio.wait_for(message(reader), 30)
        assert got == expected, (expected, got)
    writer.close()
    print("played")


def silent_listen(port, met_path):
    server = socket.create_server(("0.0.0.0", port))
    conn, _ = server.accept()
    while not os.path.exists(met_path):
        time.sleep(0.2)
    conn.sendall(b"still there?")
    time.sleep(12)
    return 0


def silent_wait(port, met_path):
    for _ in range(50):  # the listener may not be up yet
        try:
            s = socket.create_connection((HOST, port), timeout=10)
            break
        except ConnectionRefusedError:
            time.sleep(0.1)
    s.settimeout(1)
    met_at = None
    while met_at is None or time.monotonic() - met_at < 10:
        if met_at is None and os.path.exists(met_path):
            met_at = time.monotonic()
        try:
            data = s.recv(64)
        except socket.timeout:
            continue
        except OSError:
            break
        if not data:
            break
        print("reached")
        return 1
    print("dead")
    return 0


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "wait":
        asyncio.run(wait_many(int(args[0]), args[1], args[2]))
    elif command == "meet":
        asyncio.run(meet_many(args[0]))
    elif command == "meet-one":
        asyncio.run(meet_one(args[0]))
    elif command == "friend":
        asyncio.run(friend(args[0]))
    elif command == "silent-listen":
        return silent_listen(int(args[0]), args[1])
    elif command == "silent-wait":
        return silent_wait(int(args[0]), args[1])
    return 0


sys.exit(main())
