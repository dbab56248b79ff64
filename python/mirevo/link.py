"""The radio link as a context manager."""

from . import api


class Link:
    """Starts the link for the given robot addresses and stops it again.

        with mirevo.Link([4711]) as link:
            mirevo.set_left_speed(4711, 20)
            ...

    On leaving the block the robots' wheel speeds are set to 0 and the stop is
    given time to reach them (see api.stop_robots) before the link is stopped,
    so that no robot drives on with its last speed; pass stop_robots=False to
    leave them as they are. The library has one link per process: use one Link
    at a time.
    """

    def __init__(self, addresses, stop_robots=True):
        self.addresses = tuple(addresses)
        self.stop_robots = stop_robots
        self._running = False

    def __enter__(self):
        api.start_communication(self.addresses)
        self._running = True
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def close(self):
        """Stop the robots (unless told not to) and the link; does nothing the second time."""
        if not self._running:
            return
        self._running = False
        if self.stop_robots:
            api.stop_robots(self.addresses)
        api.stop_communication()

    @property
    def running(self):
        """True between entering and leaving the block."""
        return self._running

    @property
    def connected(self):
        """True while the dongle is open and claimed (see api.dongle_is_connected)."""
        return api.dongle_is_connected()
