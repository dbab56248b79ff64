"""The trace tool's tshark reading (tools/wireshark/mirevo-trace-csv), for the tests."""

import importlib.machinery
import importlib.util
from pathlib import Path

TOOL = Path(__file__).resolve().parents[2] / "tools" / "wireshark" / "mirevo-trace-csv"
_loader = importlib.machinery.SourceFileLoader("mirevo_trace_csv", str(TOOL))
tool = importlib.util.module_from_spec(importlib.util.spec_from_loader(_loader.name, _loader))
_loader.exec_module(tool)

COMMAND_FIELDS = tool.COMMAND_FIELDS


def fields(capture, names, display_filter="", lua=None, extra=()):
    """One row per packet: for each field, the list of its values in the packet."""
    return tool.tshark_fields(capture, names, display_filter, lua, extra=extra)


def reply_slots(capture, lua, display_filter, extra=()):
    """Every reply slot, in order: (time, address, type, {field: [values]})."""
    return [(time, address, t, values)
            for kind, time, slots in tool.packets(capture, lua, extra=extra, display_filter=display_filter)
            if kind == "reply" for address, t, values in slots]
