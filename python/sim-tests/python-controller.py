"""A controller written in Python with mirevo, as a user's would be: robot 1
drives straight on, and stands while something is close ahead."""
import sys
import time

import mirevo

address = int(sys.argv[1])
mirevo.start_communication([address])
while True:
    prox = mirevo.get_all_proximity(address) or [0] * 8
    speed = 0 if prox[0] > 150 else 20
    mirevo.set_speeds(address, speed, speed)
    time.sleep(0.01)
