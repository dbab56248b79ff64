"""Drive a swarm of mirevo robots through the USB radio dongle.

A thin layer over libpc-side-mirevo-library with ctypes: every function of
mirevo.h under its name in snake case (setLeftSpeed -> set_left_speed), lists
in place of C arrays, and Link, a context manager that starts and stops the
radio link:

    import mirevo
    with mirevo.Link([4711]):
        mirevo.set_left_speed(4711, 20)
        mirevo.set_right_speed(4711, 20)
        print(mirevo.get_all_proximity(4711))

The library is looked for where MIREVO_LIBRARY points, beside this module, in
the build folder of the source checkout, then on the system's library path.
"""

from ._loader import ENVIRONMENT_VARIABLE, LibraryNotFoundError
from ._c import library
from .api import *  # noqa: F401,F403  (the C functions under their Python names)
from .api import __all__ as _api_names
from .diagnostics import *  # noqa: F401,F403
from .diagnostics import __all__ as _diagnostics_names
from .diagnostics import get_library_version as _library_version, version_number as _version_number
from .link import Link

__version__ = "0.1.0"
__all__ = ["Link", "LibraryNotFoundError", "ENVIRONMENT_VARIABLE", "library"] + list(_api_names) \
    + list(_diagnostics_names)


def _check_library_version():
    """The library must be this module's major version, and at least as new."""
    wanted = _version_number(__version__)
    found = _library_version()
    if found // 10000 != wanted // 10000 or found < wanted:
        raise ImportError(
            f"the mirevo module {__version__} needs libpc-side-mirevo-library {__version__} or a newer "
            f"{wanted // 10000}.x, but {library._name} is version "
            f"{found // 10000}.{found // 100 % 100}.{found % 100}")


_check_library_version()
