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
from .link import Link

__version__ = "0.1.0"
__all__ = ["Link", "LibraryNotFoundError", "ENVIRONMENT_VARIABLE", "library"] + list(_api_names)
