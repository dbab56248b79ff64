#!/usr/bin/env python3
"""Drives one robot on a slow curve for a few seconds and prints its odometry.

    usage: drive_robot.py [ADDRESS [SECONDS]]     (robot 1 for 3 s by default)

Without a dongle, run it against a simulated robot (from the source tree,
before the module is installed, with PYTHONPATH=python):
    mirevo-sim --robots 1 -- python3 examples/drive_robot.py 1
"""

import sys
import time

import mirevo


def main():
    address = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
    period = 0.2
    print(f"mirevo {mirevo.__version__}, driving robot {address}")

    # Leaving the block sets the wheel speeds to 0 and stops the link.
    with mirevo.Link([address]):
        if not mirevo.dongle_is_connected():
            sys.exit("no dongle: plug it in (and see docs/library.md on USB permissions)")
        if not mirevo.wait_for_update(address, 1_000_000):
            sys.exit(f"robot {address} does not answer: is it switched on?")
        mirevo.set_green(address, 60)
        mirevo.set_speeds(address, 20, 30)
        started = time.monotonic()
        for tick in range(1, round(seconds / period) + 1):
            time.sleep(max(0.0, started + tick * period - time.monotonic()))
            x, y, heading = mirevo.get_odometry(address)
            left, right = mirevo.get_left_mot_steps(address), mirevo.get_right_mot_steps(address)
            print(f"t {tick * period:4.1f} s   x {x:5d}   y {y:5d}   heading {heading:3d} deg"
                  f"   steps {left} / {right}")
        mirevo.set_green(address, 0)


if __name__ == "__main__":
    main()
