"""Setuptools hook for wheels that carry the library.

With MIREVO_WHEEL_PLATFORM set (linux_x86_64, win_amd64, ...), the shared
library files copied into mirevo/ beforehand (python/make-wheel.sh does) go
into the wheel, with the licences in licenses/ beside its LICENSE, which is tagged for that platform only: py3-none-PLATFORM,
since the module reaches the library through ctypes, not the Python ABI.
Without it, a pure package that finds the library on the system.
Everything else is in pyproject.toml.
"""

import os

from setuptools import setup

PLATFORM = os.environ.get("MIREVO_WHEEL_PLATFORM")
options = {}
if PLATFORM:
    from setuptools.dist import Distribution
    from wheel.bdist_wheel import bdist_wheel

    class WithLibrary(Distribution):
        def has_ext_modules(self):
            return True  # a platform wheel, its files at the root of site-packages

    class PlatformWheel(bdist_wheel):
        def get_tag(self):
            return "py3", "none", PLATFORM

    options.update({"distclass": WithLibrary, "cmdclass": {"bdist_wheel": PlatformWheel},
                    "package_data": {"mirevo": ["*.so.*", "*.dll"]}})

setup(**options)
