"""Strangers against the host, for its per-source rules.
   source_flood.py fill PORT COUNT ADDRESS...   opens COUNT introduced, silent connections from
                                                the addresses in turn; prints "filled N", then
                                                holds them until its standard input closes
   source_flood.py guest PORT ADDRESS           one guest: prints the seconds until «in2», or "none"
   source_flood.py garbage PORT ADDRESS COUNT   COUNT connections that send garbage and never
                                                introduce themselves; held until closed by the host
   source_flood.py knock PORT ADDRESS           prints "in2", "closed" (refused) or "none"
"""
import resource, socket, sys, time

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

def dial(port, source, timeout=3):
    family = socket.AF_INET6 if ':' in source else socket.AF_INET
    s = socket.socket(family)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(('2001:db8:5::1' if family == socket.AF_INET6 else '127.0.0.1', port))
    return s

def answer(s, seconds):
    """The first message's command, "closed" when the host closed first, "none" on time."""
    s.settimeout(seconds)
    got = b''
    try:
        while b'\0' not in got:
            chunk = s.recv(100)
            if not chunk:
                return 'closed'
            got += chunk
    except ConnectionResetError:
        return 'closed'  # closed with what it had sent unread
    except socket.timeout:
        return 'none' if not got else got[:3].decode('ascii', 'replace')
    return got[:3].decode('ascii', 'replace')

mode, port = sys.argv[1], int(sys.argv[2])
if mode == 'fill':
    count, sources = int(sys.argv[3]), sys.argv[4:]
    held, failures = [], {}
    for i in range(count):
        try:
            s = dial(port, sources[i % len(sources)])
            s.sendall(b'inf\xd2\xe8\xf5\xee\xed\xff\0')  # «Тихоня»
            held.append(s)
        except OSError as e:
            failures[str(e)] = failures.get(str(e), 0) + 1
    print('filled', len(held), flush=True)
    if failures:
        print(failures, file=sys.stderr)
    sys.stdin.read()
elif mode == 'guest':
    start = time.monotonic()
    s = dial(port, sys.argv[3])
    s.sendall(b'inf\xc3\xee\xf1\xf2\xfc\0')  # «Гость»
    got = answer(s, 3)
    print('%.3f' % (time.monotonic() - start) if got == 'in2' else got)
elif mode == 'garbage':
    held = [dial(port, sys.argv[3]) for _ in range(int(sys.argv[4]))]
    for s in held:
        s.sendall(b'\xff' * 50)
    print(' '.join(answer(s, 10) for s in held))
elif mode == 'knock':
    s = dial(port, sys.argv[3])
    s.sendall(b'inf\xc3\xee\xf1\xf2\xfc\0')
    print(answer(s, 2))
