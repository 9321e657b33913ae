#!/usr/bin/python3
# Many games announced at once through the system's Avahi daemon, as a crowded local network
# would have them: `count` services of _vihtol._tcp on port 2100 under names of their own, in
# entry groups of 30 (the daemon's limit per group is 32). Each round announces them all, keeps
# them `hold` seconds, then withdraws them all; `rounds` times, with `gap` seconds between.
#   many_games.py COUNT HOLD ROUNDS GAP
import sys, time
from gi.repository import Gio, GLib

count, hold, rounds, gap = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)

def call(path, interface, method, args=None, reply=None):
    return bus.call_sync("org.freedesktop.Avahi", path, interface, method, args,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 10000, None)

groups = [call("/", "org.freedesktop.Avahi.Server", "EntryGroupNew", None, "(o)")[0]
          for _ in range((count + 29) // 30)]
for r in range(rounds):
    for i in range(count):
        name = "Игрок %d" % i
        txt = [("nick=" + name).encode()]
        call(groups[i // 30], "org.freedesktop.Avahi.EntryGroup", "AddService",
             GLib.Variant("(iiussssqaay)", (-1, 0, 0, name, "_vihtol._tcp", "", "", 2100, txt)))
    for g in groups:
        call(g, "org.freedesktop.Avahi.EntryGroup", "Commit")
    print("announced", flush=True)
    time.sleep(hold)
    for g in groups:
        call(g, "org.freedesktop.Avahi.EntryGroup", "Reset")
    print("withdrawn", flush=True)
    time.sleep(gap)
