"""Finding and loading libpc-side-mirevo-library."""

import ctypes
import os
import sys
from pathlib import Path

ENVIRONMENT_VARIABLE = "MIREVO_LIBRARY"


class LibraryNotFoundError(ImportError):
    """The shared library could not be found or loaded."""


def _file_names():
    if sys.platform == "win32":
        return ["libpc-side-mirevo-library.dll"]
    if sys.platform == "darwin":
        return ["libpc-side-mirevo-library.0.dylib", "libpc-side-mirevo-library.dylib"]
    return ["libpc-side-mirevo-library.so.0", "libpc-side-mirevo-library.so"]


def _files_to_try():
    here = Path(__file__).resolve().parent
    # A copy beside the module, then the default build of a source checkout
    # (python/mirevo is two folders below the project's root).
    folders = [here, here.parent.parent / "build" / "default" / "lib"]
    if sys.platform == "win32":
        # Python no longer looks along PATH for a DLL loaded by name.
        folders += [Path(p) for p in os.environ.get("PATH", "").split(os.pathsep) if p]
    return [folder / name for folder in folders for name in _file_names()]


def _unloadable(path, error):
    """The error for a library file that is there but does not load: the
    dynamic loader's message names the file that failed, which is this one
    (damaged, another machine's) or a library it needs (libusb-1.0.so.0)."""
    failed = str(error).split(":", 1)[0].strip()
    if failed and Path(failed).name != Path(str(path)).name:
        return LibraryNotFoundError(
            f"{path} was found but cannot be loaded: it needs {failed}, which failed to load "
            f"({error}). Install {failed} (on Debian, libusb-1.0-0 for libusb-1.0.so.0) or use the "
            "mirevo wheel, which carries it.")
    return LibraryNotFoundError(f"{path} was found but cannot be loaded: {error}")


def load():
    """Return the loaded library as a ctypes.CDLL.

    Looks, in this order, at the file that MIREVO_LIBRARY names (and nowhere
    else when it is set), beside this module (where a wheel carries its own
    copy), in the default build folder of
    the source checkout this module belongs to, and through the system's usual
    search path (LD_LIBRARY_PATH, the ldconfig cache, PATH on Windows).
    """
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        try:
            return ctypes.CDLL(named)
        except OSError as error:
            raise LibraryNotFoundError(
                f"{ENVIRONMENT_VARIABLE}={named} cannot be loaded: {error}") from None
    tried = []
    unloadable = None
    for path in _files_to_try():
        if path.is_file():
            try:
                return ctypes.CDLL(str(path))
            except OSError as error:
                unloadable = unloadable or _unloadable(path, error)
        else:
            tried.append(str(path))
    for name in _file_names():
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            if not str(error).startswith(name + ":"):
                unloadable = unloadable or _unloadable(name, error)
            tried.append(f"{name} on the library search path")
    if unloadable is not None:
        raise unloadable
    raise LibraryNotFoundError(
        "libpc-side-mirevo-library was not found. Build and install it "
        "(cmake --install), put it beside the mirevo module, or set "
        f"{ENVIRONMENT_VARIABLE} to its full path. Looked for:\n  " + "\n  ".join(tried))
