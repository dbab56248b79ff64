#!/usr/bin/env python3
"""A user's program under mirevo-sim with MIREVO_TRACE set, and the launcher's
--pcap: tshark's USB dissector reads both traces as usbmon captures, the
mirevo dissector shows exactly the commands the program set and the sensor
values the library took from the simulated robots, and both sides hold the
same packets.

usage: trace-tshark-test.py MIREVO_SIM TRACE_PROGRAM MIREVO_LUA"""

import csv
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tshark_fields import COMMAND_FIELDS, TOOL as CSV_TOOL, fields, tool  # noqa: E402

SENSOR_COLUMNS = tool.SENSOR_COLUMNS

ADDRESSES = [11, 12, 13, 14, 15]  # two packet groups, the second with three empty slots
failures = []


def check(what, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + what + (f": {detail}" if detail and not condition else ""))
    if not condition:
        failures.append(what)


def deduplicated(values):
    out = []
    for v in values:
        if not out or out[-1] != v:
            out.append(v)
    return out


def run_program(sim, program, folder):
    trace, capture = folder / "library.pcap", folder / "dongle.pcap"
    env = dict(os.environ, MIREVO_TRACE=str(trace))
    result = subprocess.run([sim, "--lockstep", "--loss", "0.2", "--seed", "3",
                             "--robots", ",".join(map(str, ADDRESSES)), "--pcap", str(capture), "--",
                             program] + [str(a) for a in ADDRESSES],
                            env=env, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        sys.exit(f"the program under mirevo-sim failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    commands, sensors = {}, {}
    for line in result.stdout.splitlines():
        words = line.split()
        if words[0] == "command":
            commands.setdefault(int(words[1]), []).append([int(w) for w in words[2:]])
        elif words[0] == "sensors":
            sensors[int(words[1])] = [int(w) for w in words[2:]]
    return trace, capture, commands, sensors


def check_usb_framing(name, capture, described=False):
    rows = fields(capture, ["usb.urb_id", "usb.urb_type", "usb.transfer_type", "usb.endpoint_address",
                            "usb.urb_status", "usb.urb_len", "usb.data_len"])
    if described:  # the descriptor exchange first (check_descriptor), then bulk transfers only
        rows = rows[2:]
    pending, exchanges, wrong = {}, 0, []
    # A stop of the link may cut the last read short: cancelled (-ENOENT), nothing read.
    cut = None
    if rows and rows[-1][1:2] + rows[-1][3:5] + rows[-1][6:] == [["C"], ["0x81"], ["-2"], ["0"]]:
        cut = rows.pop()[0][0]
    for urb_id, urb_type, kind, endpoint, status, length, data in rows:
        record = (urb_type[0], int(kind[0], 0), int(endpoint[0], 0), int(status[0]), int(length[0]), int(data[0]))
        if record[0] == "S":
            expected = (0x01, -115, 64, 64) if record[2] == 0x01 else (0x81, -115, 64, 0)
            if record[1] != 3 or record[2:] != expected:
                wrong.append(record)
            pending[urb_id[0]] = record
        else:
            submitted = pending.pop(urb_id[0], None)
            expected = (0x01, 0, 64, 0) if record[2] == 0x01 else (0x81, 0, 64, 64)
            if submitted is None or submitted[2] != record[2] or record[2:] != expected:
                wrong.append(record)
            exchanges += record[2] == 0x81
    pending.pop(cut, None)  # the cut read's submission
    check(f"{name}: Wireshark's USB dissector reads every record as a usbmon bulk URB, submission then "
          "completion, 64 bytes out on 0x01 and 64 bytes in on 0x81", not wrong and not pending and exchanges > 50,
          f"{wrong[:3]} unpaired {list(pending)[:3]} exchanges {exchanges}")


def check_commands(trace, lua, commands):
    rows = fields(trace, COMMAND_FIELDS, "mirevo && usb.endpoint_address.direction == 0", lua)
    seen = {a: [] for a in ADDRESSES}
    for row in rows:
        for k, address in enumerate(row[0]):
            if int(address) in seen:
                seen[int(address)].append([int(column[k]) for column in row[1:]])
    for address in ADDRESSES:
        for i, name in enumerate(COMMAND_FIELDS[1:]):
            traced = deduplicated([c[i] for c in seen[address]])
            program = deduplicated([c[i] for c in commands[address]])
            check(f"robot {address}: {name} in the trace is the program's sequence", traced == program,
                  f"trace {traced}, program {program}")


def check_replies(trace, lua, commands, sensors, folder):
    """Through the CSV tool: the last row of each robot is what the library's table held at the end."""
    result = subprocess.run([sys.executable, str(CSV_TOOL), str(trace), "--dissector", lua,
                             "--prefix", str(folder / "robot")], capture_output=True, text=True, timeout=120)
    check("mirevo-trace-csv turns the trace into one CSV per robot", result.returncode == 0, result.stderr)
    missed = 0
    for address in ADDRESSES:
        path = folder / f"robot-{address}.csv"
        rows = list(csv.DictReader(path.open())) if path.exists() else []
        types = {int(r["reply_type"]) for r in rows} - {0, 1, 2}
        missed += sum(int(r["reply_type"]) < 3 for r in rows)
        check(f"robot {address}: the trace has every reply type 3 to 7", types == {3, 4, 5, 6, 7}, sorted(types))
        last = [int(rows[-1][c]) for c in SENSOR_COLUMNS] if rows else []
        check(f"robot {address}: the replies in the trace give exactly the sensor values the program read",
              last == sensors[address], f"trace {last}\n     program {sensors[address]}")
        for i, column in enumerate(("left", "right", "red", "green", "blue")):
            csv_values = deduplicated([int(r[column]) for r in rows])
            program = deduplicated([c[i] for c in commands[address]])
            check(f"robot {address}: the CSV's {column} column follows the program's commands",
                  csv_values == program, f"csv {csv_values}, program {program}")
    check("lost replies show as missed slots", missed > 0, missed)


def check_same_packets(trace, capture, lua):
    data = ["usb.endpoint_address", "usb.capdata"]
    library = [r for r in fields(trace, data) if r[1]]
    dongle = [r for r in fields(capture, data) if r[1]]
    check("the launcher's --pcap holds the same packets, in the same order, as the library's trace",
          library == dongle and len(library) > 100, f"{len(library)} against {len(dongle)} packets")
    decoded = COMMAND_FIELDS + ["mirevo.reply.type", "mirevo.prox", "mirevo.ground", "mirevo.battery"]
    check("both decode to the same mirevo fields",
          fields(trace, decoded, "mirevo", lua) == fields(capture, decoded, "mirevo", lua))


def check_descriptor(trace, lua):
    """The trace starts as a capture of the bus does: the dongle's device descriptor, asked for and given."""
    first = fields(trace, ["usb.urb_type", "usb.transfer_type", "usb.setup.bRequest", "usb.bDescriptorType",
                           "usb.idVendor", "usb.idProduct", "usb.bNumConfigurations"], "frame.number <= 2")
    check("the trace's first two frames are a GET_DESCRIPTOR control transfer and the device descriptor "
          "of vendor 0x1915, product 0x0101",
          first == [[["S"], ["0x02"], ["6"], ["0x01"], [], [], []],
                    [["C"], ["0x02"], [], ["0x01"], ["0x1915"], ["0x0101"], ["1"]]], first)
    described = fields(trace, ["frame.number"], "mirevo", lua, ["-o", "mirevo.heuristic:FALSE"])
    check("with its descriptor the dongle's transfers decode by vendor and product, without the heuristic",
          len(described) == len(fields(trace, ["frame.number"], "mirevo", lua)) and len(described) > 100,
          len(described))


def tshark_text(capture, lua, *options):
    command = ["tshark", "-n", "-r", str(capture), "-X", f"lua_script:{lua}"] + list(options)
    return subprocess.run(command, capture_output=True, text=True, timeout=120, check=True).stdout


def check_two_passes(name, capture, lua):
    """tshark -2 reads each frame again after the whole trace: replies keep their robots' addresses."""
    for what, options in (("summary lines", []), ("mirevo packet details", ["-O", "mirevo"])):
        one, two = tshark_text(capture, lua, *options).splitlines(), tshark_text(capture, lua, "-2", *options).splitlines()
        differ = [(a, b) for a, b in zip(one, two) if a != b]
        check(f"{name}: one pass and two passes (-2) give the same {what}", one == two and len(one) > 100,
              f"{len(differ)} lines differ, first {differ[:1]}")
    protocols = {row[0][0] for row in fields(capture, ["frame.protocols"], "mirevo", lua)}
    check(f"{name}: frame.protocols lists the protocol once", protocols == {"usb:mirevo"}, protocols)


def main():
    sim, program, lua = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as folder:
        trace, capture, commands, sensors = run_program(sim, program, Path(folder))
        check("the program set commands and read sensors of every robot",
              sorted(commands) == ADDRESSES and sorted(sensors) == ADDRESSES)
        if failures:
            sys.exit(1)
        check_usb_framing("library trace", trace, described=True)
        check_descriptor(trace, lua)
        check_two_passes("library trace (decoded by vendor and product)", trace, lua)
        check_two_passes("launcher capture (found by the heuristic)", capture, lua)
        check_usb_framing("launcher capture", capture)
        check_commands(trace, lua, commands)
        check_replies(trace, lua, commands, sensors, Path(folder))
        check_same_packets(trace, capture, lua)
    print(f"{len(failures)} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
