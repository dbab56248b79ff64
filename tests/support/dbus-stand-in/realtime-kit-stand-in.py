"""A stand-in for the desktop's RealtimeKit service on a private bus. Each
MakeThreadRealtime call becomes one JSON line in RECORD_FILE: the caller's
process id (from the bus), the thread id and priority asked for, whether that
thread belongs to the caller, and the caller's real-time CPU limit (soft, hard;
-1 for none). It prints "ready" once it owns the service's name.

usage: realtime-kit-stand-in.py BUS_ADDRESS MODE RECORD_FILE MAX_PRIORITY
MODE: grant  - grants as the service does: only with the limit set, at most
               MAX_PRIORITY, for a thread of the caller; sets the thread to
               SCHED_RR where this process may ("applied" in the record)
      refuse - answers every call with an error
      hang   - never answers
"""
import json
import os
import sys

import dbus
import dbus.bus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.RealtimeKit1"
OBJECT = "/org/freedesktop/RealtimeKit1"
RTTIME_MOST_US = 200000


def refusal(text):
    return dbus.exceptions.DBusException(text, name="org.freedesktop.DBus.Error.AccessDenied")


def rttime_limits(pid):
    with open(f"/proc/{pid}/limits") as limits:
        for line in limits:
            if line.startswith("Max realtime timeout"):
                return [-1 if value == "unlimited" else int(value) for value in line.split()[3:5]]
    return [-1, -1]


class StandIn(dbus.service.Object):
    def __init__(self, bus, mode, record, max_priority):
        super().__init__(bus, OBJECT)
        self.bus, self.mode, self.record, self.max_priority = bus, mode, record, max_priority

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == NAME and name == "RTTimeUSecMax":
            return dbus.Int64(RTTIME_MOST_US)
        if interface == NAME and name == "MaxRealtimePriority":
            return dbus.Int32(self.max_priority)
        raise dbus.exceptions.DBusException(name, name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(NAME, in_signature="tu", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def MakeThreadRealtime(self, thread, priority, sender, reply, error):
        pid = int(self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "GetConnectionUnixProcessID", "s", (sender,)))
        entry = {"pid": pid, "tid": int(thread), "priority": int(priority),
                 "thread_of_caller": os.path.isdir(f"/proc/{pid}/task/{int(thread)}"),
                 "rttime": rttime_limits(pid), "applied": False}
        if self.mode == "grant":
            soft, hard = entry["rttime"]
            if not entry["thread_of_caller"]:
                answer = refusal("not a thread of the caller")
            elif soft < 0 or hard < 0 or hard > RTTIME_MOST_US:
                answer = refusal("no real-time CPU limit")
            elif not 1 <= priority <= self.max_priority:
                answer = refusal("priority out of range")
            else:
                answer = None
                try:
                    os.sched_setscheduler(int(thread), os.SCHED_RR | os.SCHED_RESET_ON_FORK,
                                          os.sched_param(int(priority)))
                    entry["applied"] = True
                except PermissionError:
                    pass
        else:
            answer = refusal("refused")
        self.record.write(json.dumps(entry) + "\n")
        self.record.flush()
        if self.mode == "hang":
            return
        if answer is None:
            reply()
        else:
            error(answer)


def main():
    address, mode, record_path, max_priority = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    with open(record_path, "a") as record:
        stand_in = StandIn(bus, mode, record, max_priority)
        name = dbus.service.BusName(NAME, bus, do_not_queue=True)
        print("ready", flush=True)
        GLib.MainLoop().run()
        del stand_in, name


if __name__ == "__main__":
    main()
