"""A sweep's progress on a terminal: runs done of all, and the time left."""

import sys
import time


def _clock(seconds):
    seconds = int(round(seconds))
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}" if seconds >= 3600 \
        else f"{seconds // 60}:{seconds % 60:02d}"


class Progress:
    """One line on STREAM, rewritten as runs end; nothing unless STREAM is a
    terminal (or SHOWN says so)."""

    def __init__(self, total, stream=None, shown=None):
        self.total, self.done, self.failed = total, 0, 0
        self.stream = stream if stream is not None else sys.stderr
        self.shown = shown if shown is not None else self.stream.isatty()
        self.started = time.monotonic()
        self._show()

    def text(self):
        line = f"mirevo.sim.sweep: {self.done} of {self.total} runs done"
        if self.failed:
            line += f", {self.failed} failed"
        if 0 < self.done < self.total:
            elapsed = time.monotonic() - self.started
            line += f", about {_clock(elapsed / self.done * (self.total - self.done))} left"
        elif self.done == self.total:
            line += f" in {_clock(time.monotonic() - self.started)}"
        return line

    def run_ended(self, failed):
        self.done += 1
        self.failed += bool(failed)
        self._show()

    def _show(self):
        if self.shown:
            end = "\n" if self.done == self.total else ""
            self.stream.write("\r" + self.text() + "\033[K" + end)
            self.stream.flush()
