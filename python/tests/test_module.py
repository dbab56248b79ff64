"""The module as a user meets it: every C function is there, and the library
is found, or a missing one is named clearly."""

import inspect
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import mirevo
from mirevo import _c

HEADER = Path(__file__).resolve().parents[2] / "lib" / "include" / "mirevo.h"
MODULE_FOLDER = Path(mirevo.__file__).resolve().parent


def header_functions():
    """(name, number of parameters) of every function that mirevo.h declares."""
    text = re.sub(r"/\*.*?\*/", "", HEADER.read_text(), flags=re.S)
    found = {}
    for match in re.finditer(r"MIREVO_API\s+[\w\s\*]+?\b(\w+)\s*\(([^)]*)\)\s*;", text):
        parameters = match.group(2).strip()
        found[match.group(1)] = 0 if parameters in ("", "void") else parameters.count(",") + 1
    return found


def test_the_header_declares_the_functions_the_module_binds():
    declared = header_functions()
    assert len(declared) > 80  # the parse found the declarations
    bound = _c.SIGNATURES
    assert set(declared) == set(bound)
    for name, count in declared.items():
        assert len(bound[name][1]) == count, name


@pytest.mark.parametrize("c_name", sorted(header_functions()))
def test_every_c_function_has_a_documented_python_function(c_name):
    matches = [name for name in mirevo.__all__ if name.replace("_", "") == c_name.lower()]
    assert len(matches) == 1, f"no Python name for {c_name}"
    function = getattr(mirevo, matches[0])
    assert inspect.isfunction(function)
    assert function.__doc__ and len(function.__doc__) > 10


def run_python(code, prefix=(), **environment):
    """Runs code in a fresh interpreter (behind the command prefix, if any)."""
    env = {k: v for k, v in os.environ.items() if k not in ("MIREVO_LIBRARY", "PYTHONPATH")}
    env.update(environment)
    return subprocess.run([*prefix, sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=60)


def test_a_library_named_by_the_environment_but_missing_is_reported():
    result = run_python("import mirevo", MIREVO_LIBRARY="/nonexistent/libmirevo.so",
                        PYTHONPATH=str(MODULE_FOLDER.parent))
    assert result.returncode != 0
    assert "LibraryNotFoundError" in result.stderr
    assert "MIREVO_LIBRARY=/nonexistent/libmirevo.so cannot be loaded" in result.stderr


def test_the_library_beside_the_module_is_found(tmp_path):
    shutil.copytree(MODULE_FOLDER, tmp_path / "mirevo")
    beside = tmp_path / "mirevo" / "libpc-side-mirevo-library.so.0"
    shutil.copy(mirevo.library._name, beside)
    result = run_python("import mirevo; print(mirevo.library._name)", PYTHONPATH=str(tmp_path),
                        LD_LIBRARY_PATH="")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(beside)


def system_copies():
    """The library's files that the system's loader finds by name (an installed
    package's), from the loader's cache."""
    try:
        listing = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True, timeout=30).stdout
    except OSError:
        return []
    names = ("libpc-side-mirevo-library.so.0", "libpc-side-mirevo-library.so")
    return sorted({line.rsplit("=>", 1)[1].strip() for line in listing.splitlines()
                   if "=>" in line and line.split()[0] in names})


def without_system_copies(copies):
    """A command prefix that runs a program with the given files hidden (an
    empty file mounted over each, in a mount namespace of its own), or None
    where this machine allows no such namespace."""
    unshare = shutil.which("unshare")
    if not unshare:
        return None
    hide = "".join(f'mount --bind /dev/null "{c}" && ' for c in copies)
    prefix = [unshare, "--user", "--map-root-user", "--mount", "sh", "-c", hide + 'exec "$@"', "hide"]
    probe = subprocess.run(prefix + ["true"], capture_output=True, timeout=30)
    return prefix if probe.returncode == 0 else None


def test_no_library_anywhere_gives_one_clear_error(tmp_path):
    shutil.copytree(MODULE_FOLDER, tmp_path / "mirevo")
    prefix = []
    copies = system_copies()
    if copies:
        prefix = without_system_copies(copies)
        if prefix is None:
            pytest.skip("this machine has the library installed (" + ", ".join(copies) +
                        ") and allows no mount namespace to hide it from the loader")
    result = run_python("import mirevo", prefix, PYTHONPATH=str(tmp_path), LD_LIBRARY_PATH="")
    assert result.returncode != 0
    assert "libpc-side-mirevo-library was not found" in result.stderr
    assert "set MIREVO_LIBRARY" in result.stderr
    assert str(tmp_path / "mirevo" / "libpc-side-mirevo-library.so.0") in result.stderr


def test_a_library_whose_dependency_is_missing_names_the_dependency(tmp_path):
    # A stand-in library beside the module that needs a library nowhere to be found.
    (tmp_path / "dependency.c").write_text("int dependency(void) { return 1; }\n")
    (tmp_path / "library.c").write_text("int dependency(void);\nint getLibraryVersion(void) { return dependency(); }\n")
    subprocess.run(["cc", "-shared", "-fPIC", "-o", tmp_path / "libmirevo-gone.so.0", "-Wl,-soname,libmirevo-gone.so.0",
                    tmp_path / "dependency.c"], check=True)
    shutil.copytree(MODULE_FOLDER, tmp_path / "mirevo")
    subprocess.run(["cc", "-shared", "-fPIC", "-o", tmp_path / "mirevo" / "libpc-side-mirevo-library.so.0",
                    tmp_path / "library.c", tmp_path / "libmirevo-gone.so.0"], check=True)
    (tmp_path / "libmirevo-gone.so.0").unlink()
    result = run_python("import mirevo", PYTHONPATH=str(tmp_path), LD_LIBRARY_PATH="")
    assert result.returncode != 0
    assert "was found but cannot be loaded: it needs libmirevo-gone.so.0" in result.stderr, result.stderr
    assert "was not found" not in result.stderr


def test_the_version_is_the_headers():
    text = HEADER.read_text()
    assert f'#define MIREVO_VERSION_STRING "{mirevo.__version__}"' in text


BAD_CALLS = [
    (mirevo.set_left_speed, (1, 128), ValueError),
    (mirevo.set_right_speed, (1, -129), ValueError),
    (mirevo.set_left_speed, (1, 1.5), TypeError),
    (mirevo.set_red, (1, 256), ValueError),
    (mirevo.set_small_led, (1, 8, True), ValueError),
    (mirevo.get_proximity, (1, 8), ValueError),
    (mirevo.get_ground, (1, -1), ValueError),
    (mirevo.get_flag_tx, (1, 2), ValueError),
    (mirevo.set_robot_address, (100, 1), ValueError),
    (mirevo.set_robot_addresses, (list(range(101)),), ValueError),
    (mirevo.start_communication, (list(range(101)),), ValueError),
    (mirevo.set_left_speed4, ([1, 2, 3],), ValueError),
    (mirevo.set_red4, ([1, 2, 3, 4, 5],), ValueError),
    (mirevo.set_complete_packet, (1, 0, 0, 0, (1,), 0, 0, 0), ValueError),
    (mirevo.send_message_to_robot, (1, 0, 0, 0, (0, 0), 0, 0, 0, -1), ValueError),
    (mirevo.wait_for_update, (2**31, 10), ValueError),
    # Only 16 bits of an address travel: 70000 would drive robot 4464.
    (mirevo.set_left_speed, (70000, 10), ValueError),
    (mirevo.set_red, (65536, 10), ValueError),
    (mirevo.get_id_from_address, (-1,), ValueError),
    (mirevo.start_communication, ([1, 70000],), ValueError),
    (mirevo.set_robot_addresses, ([65536],), ValueError),
    (mirevo.set_robot_address, (0, 70000), ValueError),
    # On and off are a bool or 1/0, not any truthy value.
    (mirevo.set_small_led, (1, 0, "off"), ValueError),
    (mirevo.set_small_led, (1, 0, 2), ValueError),
    (mirevo.set_small_led, (1, 0, 1.0), ValueError),
    (mirevo.set_small_led, (1, 0, None), ValueError),
]


@pytest.mark.parametrize("function, arguments, error", BAD_CALLS,
                         ids=[f"{f.__name__}{a}" for f, a, _ in BAD_CALLS])
def test_bad_arguments_raise_instead_of_wrapping(function, arguments, error):
    with pytest.raises(error):
        function(*arguments)


def test_for_all_setters_want_one_value_per_registered_robot():
    mirevo.set_robot_addresses([501, 502, 503])
    with pytest.raises(ValueError, match=r"\(3\)"):
        mirevo.set_left_speed_for_all([1, 2])
    assert mirevo.set_red_for_all([150, 20, 101]) == [100, 20, 100]
    mirevo.set_robot_addresses([])
    assert mirevo.registered_count() == 0


def test_rows_of_an_unregistered_address_are_none():
    mirevo.set_robot_addresses([601])
    assert mirevo.get_all_proximity(602) is None
    assert mirevo.get_all_ground(601) is not None
    assert mirevo.get_odometry(602) is None
    mirevo.set_robot_addresses([])


def test_addresses_at_the_ends_of_the_16_bit_range_are_taken():
    mirevo.set_robot_addresses([0, 65535])
    assert mirevo.get_id_from_address(65535) == 1
    assert mirevo.get_id_from_address(0) == 0
    mirevo.set_robot_addresses([])


def test_the_robot_count_is_the_librarys():
    mirevo.set_robot_addresses([801, 802, 803])
    assert mirevo.get_robot_count() == 3 == mirevo.registered_count()
    assert len(mirevo.get_all_ground_from_all()) == 3
    mirevo.set_robot_addresses([])
    assert mirevo.get_robot_count() == 0


@pytest.mark.parametrize("error, text", [
    (mirevo.LINK_NO_DONGLE, "no dongle on the USB bus"),
    (mirevo.LINK_BUSY, "another program holds the dongle"),
    (mirevo.LINK_TRANSFER_ERROR + 1, "unknown link error"),
    (-1, "unknown link error"),
    (2**40, "unknown link error")])
def test_link_errors_read_as_the_librarys_text(error, text):
    assert mirevo.get_link_error_text(error) == text


def test_without_an_argument_the_current_link_error_is_told():
    assert mirevo.get_link_error_text() == mirevo.get_link_error_text(mirevo.get_link_error())
    with pytest.raises(TypeError):
        mirevo.get_link_error_text("busy")


def test_the_loaded_library_is_the_modules_version():
    assert mirevo.get_library_version() == mirevo.version_number(mirevo.__version__)


@pytest.mark.parametrize("library_version, accepted", [
    ("0.1.0", True), ("0.1.7", True), ("0.4.0", True), ("0.0.9", False), ("1.1.0", False)])
def test_a_library_of_another_major_version_or_older_is_refused(monkeypatch, library_version, accepted):
    monkeypatch.setattr(mirevo, "_library_version", lambda: mirevo.version_number(library_version))
    if accepted:
        mirevo._check_library_version()
    else:
        with pytest.raises(ImportError, match=f"needs libpc-side-mirevo-library {mirevo.__version__}"):
            mirevo._check_library_version()


def test_the_log_handler_must_be_callable():
    with pytest.raises(TypeError):
        mirevo.set_log_handler("print")
