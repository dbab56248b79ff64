"""Fixtures of the suite: the recorder's view of the dongle and the simulated robots.

The suite runs under tests/tools' dongle-recorder, which hosts a virtual
dongle behind the real libusb and tells what the robots received."""

import json
import os
import time

import pytest


class RecordedDongle:
    """The recorder's answers about the dongle: the robots' last commands and values."""

    def __init__(self, pipe_fds):
        read_fd, write_fd = (int(fd) for fd in pipe_fds.split(","))
        self._answers = os.fdopen(read_fd, "r")
        self._requests = os.fdopen(write_fd, "w")

    def _ask(self, request):
        self._requests.write(request + "\n")
        self._requests.flush()
        line = self._answers.readline()
        if not line:
            raise RuntimeError("the dongle recorder has gone")
        if line.startswith("error"):
            raise RuntimeError(line.strip())
        return json.loads(line)

    def command(self, address):
        """The robot's last command as it decoded it (dict), or None."""
        return self._ask(f"command {address}")

    def values(self, address):
        """The sensor values the robot reports (dict)."""
        return self._ask(f"values {address}")

    def packets(self):
        """Command packets the dongle has received so far."""
        return self._ask("packets")

    def unplug(self):
        self._ask("unplug")

    def replug(self):
        self._ask("replug")


@pytest.fixture(scope="session")
def dongle():
    pipe_fds = os.environ.get("MIREVO_TEST_DONGLE")
    if not pipe_fds:
        pytest.fail("these tests need the virtual dongle: run them under dongle-recorder")
    return RecordedDongle(pipe_fds)


@pytest.fixture(scope="session")
def robots(dongle):
    """Addresses of the simulated robots (at least five)."""
    addresses = [int(a) for a in os.environ["MIREVO_TEST_ROBOTS"].split(",")]
    assert len(addresses) >= 5
    return addresses


def wait_until(condition, timeout=5.0):
    """Poll condition() until it returns something true; fail after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            pytest.fail(f"condition not met within {timeout} s (last result {result!r})")
        time.sleep(0.002)
