"""The library's version, where its log lines go, and why the link failed."""

import atexit
import threading

from ._c import LOG_HANDLER as _LogHandler
from ._c import library as _lib

LOG_ERROR = 0    # a call or an exchange failed
LOG_WARNING = 1  # the dongle is missing or unusable; the link goes on looking for it
LOG_INFO = 2     # why the last line happened and what to do about it

LINK_OK = 0
LINK_NO_DONGLE = 1
LINK_NO_PERMISSION = 2
LINK_BUSY = 3
LINK_TRANSFER_ERROR = 4

# The C callback of the handler in use: ctypes frees it when nothing refers to
# it, and the library would then call freed code.
_installed = None
_installing = threading.Lock()


def version_number(text):
    """'0.1.0' -> 100, the way the library's get_library_version counts."""
    major, minor, patch = (int(part) for part in text.split("."))
    return major * 10000 + minor * 100 + patch


def get_library_version():
    """The version the loaded library was built as, one number (0.1.0 is 100)."""
    return _lib.getLibraryVersion()


def get_link_error():
    """Why the link last failed: LINK_OK, LINK_NO_DONGLE, LINK_NO_PERMISSION,
    LINK_BUSY or LINK_TRANSFER_ERROR (LINK_OK again once the link works)."""
    return _lib.getLinkError()


def get_link_error_text(error=None):
    """A link error as text (the library's own, e.g. "another program holds
    the dongle"); without an argument, that of get_link_error(). A value that
    is no link error gives "unknown link error"."""
    if error is None:
        error = get_link_error()
    if isinstance(error, bool) or not isinstance(error, int):
        raise TypeError(f"error must be an integer, not {type(error).__name__}")
    if not -2**31 <= error < 2**31:
        return "unknown link error"
    return _lib.getLinkErrorText(error).decode("utf-8", "replace")


def set_log_handler(handler):
    """Send every line the library prints to handler(level, line) instead of
    standard output and standard error; None puts them back there.

    level is LOG_ERROR, LOG_WARNING or LOG_INFO and line a str without its
    newline. The handler is called on the thread that met the event, often
    the library's communication thread, which waits for it: keep it short, and
    do not start or stop the link from it. An exception in it is printed by
    ctypes and otherwise ignored. Once this returns the old handler is not
    called again.
    """
    global _installed
    if handler is not None and not callable(handler):
        raise TypeError(f"handler must be callable or None, not {type(handler).__name__}")
    with _installing:
        if handler is None:
            callback = _LogHandler()  # a null function pointer
        else:
            def call(level, line, _context):
                handler(level, line.decode("utf-8", "replace"))
            callback = _LogHandler(call)
        _lib.setLogHandler(callback, None)
        _installed = callback if handler is not None else None


# The communication thread may outlive the interpreter's shutdown: it must not
# call into Python then.
atexit.register(lambda: set_log_handler(None))

__all__ = ["get_library_version", "get_link_error", "get_link_error_text", "set_log_handler", "version_number",
           "LOG_ERROR", "LOG_WARNING", "LOG_INFO", "LINK_OK", "LINK_NO_DONGLE",
           "LINK_NO_PERMISSION", "LINK_BUSY", "LINK_TRANSFER_ERROR"]
