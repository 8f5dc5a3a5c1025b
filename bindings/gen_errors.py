#!/usr/bin/env python3
"""Generates the error kinds of both bindings, bindings/python/pvx/_errors.py and
bindings/dotnet/ErrorKind.g.cs, from one table of the errors the library reports.

The table is the event-500 texts of src/machine/texts.h (their GBK bytes and Chinese), with
the identifier, English text and remedy of each given below.

    bindings/gen_errors.py          rewrite both files
    bindings/gen_errors.py --check  exit 1 (with a diff) when either is out of step
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
from gen_api import write_or_check  # noqa: E402
TEXTS = ROOT / "src" / "machine" / "texts.h"
OUT_PY = ROOT / "bindings" / "python" / "pvx" / "_errors.py"
OUT_CS = ROOT / "bindings" / "dotnet" / "ErrorKind.g.cs"

# texts.h constant: (identifier, English text, remedy). Fragments that only ever appear inside
# a longer text (the axis numbers of a homing failure) have no row of their own.
ROWS = {
    "kTextConfigIniMissing": (
        "PVX_ERR_CONFIG_INI_MISSING", "LX9_Config.ini does not exist.",
        "Check that Config/LX9_Config.ini is beside the host program (or below PVX_BASE_DIR)."),
    "kTextMotionIniMissing": (
        "PVX_ERR_MOTION_INI_MISSING", "LX9_Motion.ini does not exist.",
        "Check that Config/LX9_Motion.ini is beside the host program (or below PVX_BASE_DIR)."),
    "kTextControllerOpenFailed": (
        "PVX_ERR_CONTROLLER_OPEN_FAILED", "The motion controller could not be opened, serial port",
        "Check the controller's USB cable and power and the COM port number in LX9_Motion.ini; "
        "close any other program holding the port."),
    "kTextLightBoardOpenFailed": (
        "PVX_ERR_LIGHT_BOARD_OPEN_FAILED", "A network light board could not be connected.",
        "Check the board's power and network cable and its IPv4 address in the configuration."),
    "kTextControllerDisconnected": (
        "PVX_ERR_CONTROLLER_DISCONNECTED", "The motion controller has been disconnected.",
        "Check the controller's USB cable and power, then restart the motion start-up."),
    "kTextHomeTimeout": (
        "PVX_ERR_HOME_TIMEOUT", "Homing timed out.",
        "Check that no axis is blocked and that the home switches work; then home again."),
    "kTextHomeAxesFailed": (
        "PVX_ERR_HOME_AXES_FAILED", "Homing failed on the axes named.",
        "Check the named axes' home switches, limit switches and drives; then home again."),
    "kTextDoEventsException": (
        "PVX_ERR_DOEVENTS_EXCEPTION", "The host's message loop failed during homing.",
        "Restart the host program; report the host's log if it repeats."),
    "kTextJobPositionBelowZero": (
        "PVX_ERR_JOB_POSITION_BELOW_ZERO", "Before starting, make sure the current position is "
        "above zero.", "Move Y above zero, then start the job again."),
    "kTextLightBoardDisconnected": (
        "PVX_ERR_LIGHT_BOARD_DISCONNECTED", "A network light board has been disconnected.",
        "Check the board's power and network cable; the library reconnects by itself."),
    "kTextNowaitTimeout": (
        "PVX_ERR_MOVE_TIMEOUT", "Positioning timed out (the controller reported a failure, went "
        "silent or sent unusable replies).",
        "Check that no axis is blocked and the controller's cable; read the motion log for the "
        "condition behind it."),
    "kTextMcuPortOpenFailed": (
        "PVX_ERR_MCU_PORT_OPEN_FAILED", "The MCU lamp board on this serial port could not be "
        "opened.", "Check the lamp board's cable and power and its COM port number."),
    "kTextHidOpenFailed": (
        "PVX_ERR_HID_OPEN_FAILED", "The USB lamp controller could not be opened.",
        "Check the USB lamp controller's cable; on Linux, the hidraw device's permissions."),
    "kTextSafetyTripped": (
        "PVX_ERR_SAFETY_TRIPPED", "Emergency stop, safety door or light curtain tripped.",
        "Clear the cause, release the emergency stop, close the door; then home again."),
    "kTextJoystickLost": (
        "PVX_ERR_JOYSTICK_DISCONNECTED", "The joystick has been disconnected.",
        "Check the joystick's USB cable; restart the motion start-up to use it again."),
}

LITERAL = re.compile(
    r'inline constexpr char (?P<name>k\w+)\[\] =\s*(?P<lits>(?:"(?:[^"\\]|\\.)*"\s*)+);'
    r"\s*//\s*(?P<zh>[^\n]*)")


def read_texts():
    """texts.h constant name -> (GBK bytes, Chinese)."""
    out = {}
    for m in LITERAL.finditer(TEXTS.read_text(encoding="utf-8")):
        raw = b""
        for lit in re.findall(r'"((?:[^"\\]|\\.)*)"', m.group("lits")):
            raw += re.sub(rb"\\x([0-9A-Fa-f]{2})", lambda h: bytes([int(h.group(1), 16)]),
                          lit.encode("ascii"))
        out[m.group("name")] = (raw, m.group("zh").strip())
    return out


def rows():
    texts = read_texts()
    missing = sorted(set(ROWS) - set(texts))
    if missing:
        sys.exit(f"not in {TEXTS}: {', '.join(missing)}")
    table = []
    for number, (name, (ident, en, remedy)) in enumerate(ROWS.items(), start=1):
        gbk, zh = texts[name]
        if gbk.decode("gbk") != zh:
            sys.exit(f"{name}: bytes and comment differ")
        table.append((ident, number, gbk, zh, en, remedy))
    return table


def py_literal(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def python(table):
    out = ['"""Generated by bindings/gen_errors.py: do not edit.',
           "",
           "The errors the library reports as event 500: identifier, number, the GBK text (bytes),",
           'its Chinese, the English text and the remedy."""',
           "",
           "ROWS = ("]
    for ident, number, gbk, zh, en, remedy in table:
        out += [f"    ({py_literal(ident)}, {number},",
                f"     {gbk!r},",
                f"     {py_literal(zh)},",
                f"     {py_literal(en)},",
                f"     {py_literal(remedy)}),"]
    out.append(")")
    return "\n".join(out) + "\n"


def cs_literal(s):
    return '"' + "".join(c if 32 <= ord(c) < 127 and c not in '"\\' else f"\\u{ord(c):04x}"
                         for c in s) + '"'


def csharp(table):
    out = ["// Generated by bindings/gen_errors.py: do not edit.",
           "// The errors the library reports as event 500, with the GBK text each one arrives as.",
           "namespace Pvx", "{",
           "    /// <summary>What an error event means; Unknown for a text of no known kind.</summary>",
           "    public enum ErrorKind", "    {", "        Unknown = 0,"]
    for ident, number, _, _, en, _ in table:
        name = "".join(w.capitalize() for w in ident[len("PVX_ERR_"):].split("_"))
        out += [f"        /// <summary>{en}</summary>", f"        {name} = {number},"]
    out += ["    }", "", "    static partial class ErrorCatalogue", "    {",
            "        // Kind, identifier, Chinese text, English text, remedy.",
            "        internal static readonly Row[] Rows =", "        {"]
    for ident, number, _, zh, en, remedy in table:
        out.append(f"            new Row((ErrorKind){number}, {cs_literal(ident)}, {cs_literal(zh)},")
        out.append(f"                    {cs_literal(en)},")
        out.append(f"                    {cs_literal(remedy)}),")
    out += ["        };", "    }", "}"]
    return "\n".join(out) + "\n"


def main():
    table = rows()
    targets = [(OUT_PY, python(table)), (OUT_CS, csharp(table))]
    write_or_check(targets, "the error kinds of both bindings match their table",
                   "error kinds out of step with their table: run bindings/gen_errors.py")


if __name__ == "__main__":
    main()
