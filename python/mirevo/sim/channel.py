"""The supervisor channel of a running mirevo-sim: a line of JSON per
message on a Unix socket, requests answered in order, and notifications that a
reader thread keeps as they come."""

import json
import os
import queue
import socket
import threading
import time

from .errors import CommandRefused


class Channel:
    """Requests and their replies; NOTIFIED(message) is called, on the
    reader thread, for each notification, in the order they came."""

    def __init__(self, connection, notified):
        self._connection = connection
        self._lines = connection.makefile("r", encoding="utf-8", newline="\n")
        self._notified = notified
        self._replies = queue.Queue()
        self._lock = threading.Lock()  # one request at a time: replies come in order
        self._next_id = 0
        self.closed = threading.Event()  # the launcher closed its end
        self._reader = threading.Thread(target=self._read, name="mirevo-sim channel", daemon=True)
        self._reader.start()

    @classmethod
    def connect(cls, path, process, notified, wait):
        """Connect to PATH once the launcher has made it; None if PROCESS has
        ended first or WAIT seconds have passed."""
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline and process.poll() is None:
            if os.path.exists(path):
                connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    connection.connect(path)
                    return cls(connection, notified)
                except (ConnectionRefusedError, FileNotFoundError):  # made, not yet listening
                    connection.close()
            time.sleep(0.01)  # the socket appears once the launcher has its world: look again soon
        return None

    def _read(self):
        try:
            for line in self._lines:
                message = json.loads(line)
                if "event" in message:
                    self._notified(message)
                else:
                    self._replies.put(message)
        except (OSError, ValueError):
            pass
        finally:
            self.closed.set()
            self._replies.put(None)

    def request(self, command, **arguments):
        """The reply's members, or None once the launcher has closed the
        channel; a refusal raises CommandRefused, but for "the run has ended",
        which returns None too."""
        with self._lock:
            self._next_id += 1
            message = dict({k: v for k, v in arguments.items() if v is not None}, cmd=command, id=self._next_id)
            try:
                self._connection.sendall((json.dumps(message) + "\n").encode())
            except OSError:
                return None
            reply = self._replies.get()
            if reply is None:
                self._replies.put(None)  # every later request sees the end too
                return None
            if not reply.get("ok"):
                if reply.get("error") == "the run has ended":
                    return None
                raise CommandRefused(command, reply.get("error", "refused"))
            return reply

    def close(self):
        try:
            self._connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._connection.close()
        self._reader.join(timeout=10)
