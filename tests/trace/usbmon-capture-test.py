#!/usr/bin/env python3
"""The mirevo dissector on a capture made here in Linux usbmon framing, as a
capture of the real dongle looks: a device that shows its descriptor (decoded
by vendor and product), one that does not (decoded by the heuristic, or by
Decode As), every reply type, edge values, missed, unknown and cut-short slots.

usage: usbmon-capture-test.py MIREVO_LUA"""

import struct
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tshark_fields import fields, reply_slots  # noqa: E402

failures = []


def check(what, got, expected):
    ok = got == expected
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else f": got {got}, expected {expected}"))
    if not ok:
        failures.append(what)


class Capture:
    """pcap, LINKTYPE_USB_LINUX_MMAPPED: each record a 64-byte usbmon header and its data."""

    def __init__(self):
        self.records, self.time, self.urb = [], 1_700_000_000.0, 0x1000

    def event(self, kind, transfer, endpoint, device, status, length, data=b"", setup=None):
        self.time += 0.0005
        seconds, micros = int(self.time), int(round((self.time % 1) * 1e6))
        header = struct.pack("<QBBBBHbbqiiII8siiII", self.urb, ord(kind), transfer, endpoint, device, 3,
                             0 if setup else ord("-"), 0 if data else ord("<" if endpoint & 0x80 else ">"),
                             seconds, micros, status, length, len(data), setup or bytes(8), 0, 0, 0, 0)
        record = header + data
        self.records.append(struct.pack("<IIII", seconds, micros, len(record), len(record)) + record)

    def descriptor(self, device, vendor, product):
        self.urb += 1
        descriptor = struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0200, 0, 0, 0, 64, vendor, product, 1, 0, 0, 0, 1)
        self.event("S", 2, 0x80, device, -115, 18, setup=bytes([0x80, 6, 0, 1, 0, 0, 18, 0]))
        self.event("C", 2, 0x80, device, 0, 18, descriptor)

    def set_configuration(self, device):
        self.urb += 1
        self.event("S", 2, 0x00, device, -115, 0, setup=bytes([0x00, 9, 1, 0, 0, 0, 0, 0]))
        self.event("C", 2, 0x00, device, 0, 0)

    def exchange(self, device, command, reply):
        self.urb += 1
        self.event("S", 3, 0x01, device, -115, 64, command)
        self.event("C", 3, 0x01, device, 0, 64)
        self.urb += 1
        self.event("S", 3, 0x81, device, -115, 64)
        self.event("C", 3, 0x81, device, 0, len(reply), reply)

    def write(self, path):
        Path(path).write_bytes(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 220)
                               + b"".join(self.records))


class UsbPcapCapture:
    """pcap, LINKTYPE_USBPCAP (Windows): each record a 27-byte USBPcap header and its data."""

    def __init__(self):
        self.records, self.irp = [], 0x2000

    def transfer(self, device, endpoint, data, completion):
        header = struct.pack("<HQIHBHHBBI", 27, self.irp, 0, 0x0009, 1 if completion else 0, 1, device,
                             endpoint, 3, len(data))
        record = header + data
        self.records.append(struct.pack("<IIII", 1_700_000_000, len(self.records), len(record), len(record)) + record)

    def exchange(self, device, command, reply):
        self.irp += 1
        self.transfer(device, 0x01, command, False)
        self.transfer(device, 0x01, b"", True)
        self.irp += 1
        self.transfer(device, 0x81, b"", False)
        self.transfer(device, 0x81, reply, True)

    def write(self, path):
        Path(path).write_bytes(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 249)
                               + b"".join(self.records))


def speed(v):
    return (0x80 + v) if v >= 0 else (-v) & 0x7F


def command_slot(address, red=0, green=0, blue=0, first=0, left=0, right=0, small=0, second=0, asleep=False):
    head = [0, 0, 0, first, 0, 0, 0, 0] if asleep else [red, blue, green, first, speed(right), speed(left), small, second]
    return bytes(head + [0] * 5 + [(address >> 8) & 0xFF, address & 0xFF])


def command(*slots):
    return bytes([0x27]) + b"".join(slots) + bytes(3)


def reply_slot(kind, payload=b""):
    return bytes([kind]) + payload.ljust(15, b"\0")


def i16(*values):
    return struct.pack(f"<{len(values)}h", *values)


COMMAND = command(
    command_slot(4711, red=100, green=50, blue=0, first=0xD3, left=20, right=-20, small=0xA5, second=0x03),
    command_slot(0x123 + 65536, first=0x08, asleep=True),
    command_slot(65535, red=1, green=3, blue=2, first=0x24, left=127, right=-128),
    command_slot(0))
REPLY_1 = (reply_slot(3, i16(-1, -32768, 291, 7, 500, -300, 1023) + bytes([0x0F]))
           + reply_slot(4, i16(42, 800, 801, -2, 0, 128, -128) + bytes([0x2A]))
           + reply_slot(7, struct.pack("<iihhh", 513, -1, -25, 25, -7))
           + reply_slot(0, b"\xff" * 15))
REPLY_2 = (reply_slot(5, i16(10, 11, 12, 13, 15, 16, 17) + bytes([9]))
           + reply_slot(6, i16(33, 1, 2, 3, 4, -64, -32768))
           + reply_slot(9, b"\x01\x02")
           + reply_slot(2))
REPLY_SHORT = reply_slot(3, i16(1, 2, 3, 4, 5, 6, 7) + bytes([0])) + bytes([4, 9, 0, 5])  # 20 bytes


def reply_only(capture, device, reply):
    capture.urb += 1
    capture.event("S", 3, 0x81, device, -115, 64)
    capture.event("C", 3, 0x81, device, 0, len(reply), reply)


GOOD_COMMAND = command(command_slot(21), command_slot(22), command_slot(23), command_slot(24))


def check_expert_information(path, lua):
    """Each way a packet breaks the protocol raises its expert information, in its frame only."""
    written_slot = bytearray(GOOD_COMMAND)
    written_slot[1 + 15 + 9] = 0x40  # slot 1, offset 9: never written
    written_tail = bytearray(GOOD_COMMAND)
    written_tail[62] = 1
    bad_marker = bytes([0x28]) + GOOD_COMMAND[1:]
    # The command sent, its reply (None: no such frame), the expert information raised in the command's
    # frame and in the reply's.
    cases = [
        ("a reply before any command", None, reply_slot(3) * 4, [], ["mirevo.reply_without_command"]),
        ("a whole command and its reply", GOOD_COMMAND, reply_slot(3) * 4, [], []),
        ("a command with another marker", bad_marker, None, ["mirevo.bad_marker"], []),
        ("a command cut to 40 bytes", GOOD_COMMAND[:40], None, ["mirevo.short_command"], []),
        ("a command with a slot's unused byte written", bytes(written_slot), None, ["mirevo.written_unused"], []),
        ("a command with byte 62 written", bytes(written_tail), None, ["mirevo.written_unused"], []),
        ("a reply of an unknown type", GOOD_COMMAND, reply_slot(3) * 2 + reply_slot(12) + reply_slot(7), [],
         ["mirevo.unknown_reply"]),
    ]
    capture = Capture()
    capture.descriptor(11, 0x1915, 0x0101)
    frames = []  # (frame number, the expert information it should raise)
    for what, sent, reply, in_command, in_reply in cases:
        if sent is not None:
            capture.urb += 1
            capture.event("S", 3, 0x01, 11, -115, len(sent), sent)
            frames.append((len(capture.records), what + " (command)", in_command))
            capture.event("C", 3, 0x01, 11, 0, len(sent))
        if reply is not None:
            reply_only(capture, 11, reply)
            frames.append((len(capture.records), what + " (reply)", in_reply))
    capture.write(path)
    names = sorted({e for _, _, raised in frames for e in raised})
    raised_by = {name: {int(row[0][0]) for row in fields(path, ["frame.number"], name, lua)} for name in names}
    for number, what, expected in frames:
        check(f"expert information: {what}", [name for name in names if number in raised_by[name]], expected)
    with_message = [int(row[0][0]) for row in fields(path, ["frame.number"], "_ws.expert && mirevo", lua)]
    check("no other frame carries expert information", with_message,
          [number for number, _, expected in frames if expected])


def main():
    lua = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "usbmon.pcap"
        capture = Capture()
        capture.descriptor(7, 0x1915, 0x0101)
        capture.descriptor(7, 0x1915, 0x0101)  # control transfers, now of a known product:
        capture.set_configuration(7)           # the USB dissector's, not ours
        capture.exchange(7, COMMAND, REPLY_1)
        capture.exchange(7, COMMAND, REPLY_2)
        capture.exchange(7, COMMAND, REPLY_SHORT)
        capture.exchange(9, command(command_slot(77, left=-5), command_slot(78), command_slot(79), command_slot(80)),
                         reply_slot(3) * 4)
        capture.write(path)

        commands = "usb.endpoint_address.direction == 0 && mirevo"
        names = ["mirevo.address", "mirevo.speed.left", "mirevo.speed.right", "mirevo.led.red", "mirevo.led.green",
                 "mirevo.led.blue", "mirevo.flags1.back_ir", "mirevo.flags1.front_irs", "mirevo.flags1.tv_remote",
                 "mirevo.flags1.sleep", "mirevo.flags1.calibrate_sensors", "mirevo.flags1.bit5",
                 "mirevo.flags1.obstacle_avoidance", "mirevo.flags1.cliff_avoidance",
                 "mirevo.flags2.calibrate_odometry", "mirevo.flags2.unassigned", "mirevo.small_leds",
                 "mirevo.sleep_form"]
        first = fields(path, names, commands, lua)[0]
        check("command slots: addresses as they travel (16 bits)", first[0], ["4711", "291", "65535", "0"])
        check("left speeds as the program set them, the sleeping robot's not sent", first[1], ["20", "127", "0"])
        check("right speeds, 0x00 read as -128", first[2], ["-20", "-128", "0"])
        check("red, green, blue", first[3:6], [["100", "1", "0"], ["50", "3", "0"], ["0", "2", "0"]])
        check("first flag byte, bit by bit (0xD3, 0x08, 0x24, 0x00)", [f[:3] for f in first[6:14]],
              [["1", "0", "0"], ["1", "0", "0"], ["0", "0", "1"], ["0", "1", "0"], ["1", "0", "0"],
               ["0", "0", "1"], ["1", "0", "0"], ["1", "0", "0"]])
        check("second flag byte: odometry calibration and the unassigned bits", first[14:16],
              [["1", "0", "0"], ["0x01", "0x00", "0x00"]])
        check("small LEDs", first[16], ["0xa5", "0x00", "0x00"])
        check("the sleeping robot's slot, and only it, is in the sleep form", first[17], ["0", "1", "0", "0"])

        slots = reply_slots(path, lua, "usb.device_address == 7 && usb.endpoint_address.direction == 1 && "
                                       "mirevo && usb.data_len == 64")
        check("reply slots carry the addresses of the command before them",
              [s[1] for s in slots], [4711, 291, 65535, 0] * 2)
        check("reply types", [s[2] for s in slots], [3, 4, 7, 0, 5, 6, 9, 2])
        check("type 3: proximity 0-3, 5-7 widened with their sign; status",
              slots[0][3], {"mirevo.prox": [-1, -32768, 291, 7, 500, -300, 1023], "mirevo.status": [0x0F]})
        check("type 4: proximity 4, ground, accelerometer x and y, TV remote", slots[1][3],
              {"mirevo.prox": [42], "mirevo.ground": [800, 801, -2, 0], "mirevo.acc.x": [128],
               "mirevo.acc.y": [-128], "mirevo.tv_remote": [42]})
        check("type 7: motor steps as 32 bits, heading -25 tenths stored as -2, position", slots[2][3],
              {"mirevo.steps.left": [513], "mirevo.steps.right": [-1], "mirevo.odom.theta": [-2],
               "mirevo.odom.x": [25], "mirevo.odom.y": [-7]})
        check("type 5: ambient proximity and selector", slots[4][3],
              {"mirevo.prox_ambient": [10, 11, 12, 13, 15, 16, 17], "mirevo.selector": [9]})
        check("type 6: battery -32768 as the library stores it, unsigned", slots[5][3],
              {"mirevo.prox_ambient": [33], "mirevo.ground_ambient": [1, 2, 3, 4], "mirevo.acc.z": [-64],
               "mirevo.battery": [4294934528]})
        missed = fields(path, ["mirevo.reply.missed", "mirevo.reply.payload"],
                        "usb.device_address == 7 && usb.endpoint_address.direction == 1 && mirevo", lua)
        check("missed slots (types 0 and 2) are marked missed, type 9 shows its raw payload",
              [row[0] for row in missed[:2]], [["1"], ["1"]])
        check("type 9's payload", missed[1][1][0][:4], "0102")

        short = fields(path, ["mirevo.reply.type", "mirevo.prox", "mirevo.ground", "mirevo.reply.received",
                              "mirevo.reply.not_received"], "usb.data_len == 20 && mirevo", lua)
        check("a reply cut short at 20 bytes: slot 0 whole, slot 1 with 3 payload bytes, slots 2 and 3 not received",
              short, [[["3", "4"], ["1", "2", "3", "4", "5", "6", "7", "9"], [], ["3"], ["1", "1"]]])
        info = fields(path, ["_ws.col.Info"], "usb.data_len == 20 && mirevo", lua)
        check("the Info column sums a reply up", info, [[["Replies 4711 prox", " 291 ground", " 65535 -", " 0 -"]]])

        no_heuristic = ["-o", "mirevo.heuristic:FALSE"]
        check("the device with a descriptor is decoded by vendor and product without the heuristic, "
              "its bulk transfers only",
              len(fields(path, ["frame.number"], "usb.device_address == 7 && mirevo", lua, no_heuristic)), 6)
        check("the device without one is not, then",
              fields(path, ["frame.number"], "usb.device_address == 9 && mirevo", lua, no_heuristic), [])
        check("the heuristic finds it by its command packet",
              fields(path, ["mirevo.address", "mirevo.speed.left"], "usb.device_address == 9 && mirevo", lua),
              [[["77", "78", "79", "80"], ["-5", "0", "0", "0"]], [["77", "78", "79", "80"], []]])
        decode_as = no_heuristic + ["-d", "usb.device==0x00030009,mirevo"]
        check("Decode As (USB device, bus 3 device 9) selects it by hand",
              len(fields(path, ["frame.number"], "usb.device_address == 9 && mirevo", lua, decode_as)), 2)

        check_expert_information(Path(folder) / "broken.pcap", lua)

        windows = Path(folder) / "usbpcap.pcap"
        usbpcap = UsbPcapCapture()
        usbpcap.exchange(5, COMMAND, REPLY_1)
        usbpcap.write(windows)
        check("a USBPcap capture (Windows) decodes the same: addresses and speeds",
              fields(windows, ["mirevo.address", "mirevo.speed.left"], "usb.endpoint_address.direction == 0 && mirevo",
                     lua), [[["4711", "291", "65535", "0"], ["20", "127", "0"]]])
        check("and the reply slots, with the addresses of the command before them",
              [(s[1], s[2]) for s in reply_slots(windows, lua, "usb.endpoint_address.direction == 1 && mirevo")],
              [(4711, 3), (291, 4), (65535, 7), (0, 0)])
    print(f"{len(failures)} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
