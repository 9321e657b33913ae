"""A guest on the internet side of the test's router.
   router_guest.py dial ADDRESS        prints connected, refused or silent
   router_guest.py hello ADDRESS       introduces itself and prints the answer's command
   router_guest.py play ADDRESS CELLS  plays O in one game against the window (which holds X)
                                       with CELLS, then asks to end the match; prints the bytes received
"""
import socket, sys

def connect(address, timeout=3):
    family = socket.AF_INET6 if ':' in address else socket.AF_INET
    s = socket.socket(family)
    s.settimeout(timeout)
    s.connect((address, 2100))
    return s

def messages(s):
    buf = b''
    while True:
        while b'\0' in buf:
            m, buf = buf.split(b'\0', 1)
            yield m
        chunk = s.recv(4096)
        if not chunk:
            return
        buf += chunk

mode, address = sys.argv[1], sys.argv[2]
if mode == 'dial':
    try:
        s = connect(address, 2)
        print('connected')
        s.close()
    except ConnectionRefusedError:
        print('refused')
    except OSError:
        print('silent')
    sys.exit(0)

if mode == 'hello':
    s = connect(address)
    s.sendall(b'inf\xc4\xf0\xf3\xe3\0')
    answer = next(messages(s), b'')
    print(answer[:3].decode('ascii', 'replace'))
    s.sendall(b'cls\0')
    sys.exit(0)

cells = [c.encode() for c in sys.argv[3].split(',')]
s = connect(address)
s.settimeout(15)
s.sendall(b'inf\xc4\xf0\xf3\xe3\0')  # «Друг»
seen = []
for m in messages(s):
    seen.append(m)
    if m.lower().startswith(b'hod'):
        if not cells:
            break
        s.sendall(b'HOD' + cells.pop(0) + b'\0')
s.sendall(b'cls\0')
try:
    for m in messages(s):
        seen.append(m)
except OSError:
    pass
print(' '.join(m.decode('cp1251', 'replace') for m in seen))
