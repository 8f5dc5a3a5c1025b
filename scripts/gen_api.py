#!/usr/bin/env python3
"""Generates from include/PVX.h: the export reference docs/api.md, the .NET declarations
bindings/dotnet/PVX.Native.g.cs, the Python declarations bindings/python/pvx/_native.py, and the
three export lists the build and the kit use: src/PVX.def (DLL), src/PVX.map (version script of
libPVX.so) and tools/host/pvx_export_list.inc (the host tools' X-macro list).

    scripts/gen_api.py          rewrite the six files
    scripts/gen_api.py --check  exit 1 (with a diff) when one is out of step with the header
"""
import difflib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER = ROOT / "include" / "PVX.h"
API_DOC = ROOT / "docs" / "api.md"
NATIVE_CS = ROOT / "bindings" / "dotnet" / "PVX.Native.g.cs"
NATIVE_PY = ROOT / "bindings" / "python" / "pvx" / "_native.py"
EXPORT_DEF = ROOT / "src" / "PVX.def"
EXPORT_MAP = ROOT / "src" / "PVX.map"
EXPORT_INC = ROOT / "tools" / "host" / "pvx_export_list.inc"

BLOCK = re.compile(
    r"/\*\*(?P<doc>(?:(?!\*/).)*)\*/\s*PVX_API int32_t PVX_CALL (?P<name>\w+)\((?P<params>[^)]*)\);", re.S)
SECTION = re.compile(r"/\*\* @section (?P<title>[^*]+?) \*/")


def parse_doc(text):
    """@brief / @param / @return / @par Threads: entries of one doc comment."""
    lines = [re.sub(r"^\s*\* ?", "", l).rstrip() for l in text.strip().splitlines()]
    doc = {"brief": "", "params": {}, "return": "", "threads": ""}
    current = None
    for line in lines:
        m = re.match(r"@(brief|return|param (\w+)|par Threads:)\s*(.*)", line)
        if m:
            tag, rest = m.group(1), m.group(3)
            if tag.startswith("param"):
                current = ("params", m.group(2))
                doc["params"][m.group(2)] = rest
            else:
                current = ({"brief": "brief", "return": "return"}.get(tag, "threads"), None)
                doc[current[0]] = rest
            continue
        if current is None or not line:
            continue
        key, sub = current
        if key == "params":
            doc["params"][sub] += " " + line.strip()
        else:
            doc[key] += " " + line.strip()
    return doc


def parse_params(text):
    text = " ".join(text.split())
    if text == "void":
        return []
    out = []
    for p in text.split(","):
        m = re.match(r"(.*?)(\w+)$", p.strip())
        out.append((m.group(1).strip(), m.group(2)))
    return out


def parse_header():
    src = HEADER.read_text()
    sections = [(m.start(), m.group("title")) for m in SECTION.finditer(src)]
    exports = []
    for m in BLOCK.finditer(src):
        section = [t for pos, t in sections if pos < m.start()][-1]
        exports.append({
            "section": section,
            "name": m.group("name"),
            "params": parse_params(m.group("params")),
            "doc": parse_doc(m.group("doc")),
        })
    return exports


def markdown(exports):
    out = ["# PVX exports", "",
           "Generated from `include/PVX.h` by `scripts/gen_api.py`; edit the header, then run the",
           "script. Results, units, threads and the binary interface in general: the comment at the",
           "top of the header and the README. Every export returns `int32_t`; each has a",
           "function-pointer typedef `PFN_<name>` for `GetProcAddress` / `dlsym`.", ""]
    for section in dict.fromkeys(e["section"] for e in exports):
        names = [e["name"] for e in exports if e["section"] == section]
        out.append(f"- {section} ({len(names)}): " +
                   ", ".join(f"[`{n}`](#{n.lower()})" for n in names))
    out.append("")
    for section in dict.fromkeys(e["section"] for e in exports):
        out += [f"## {section}", ""]
        for e in (x for x in exports if x["section"] == section):
            d = e["doc"]
            params = ", ".join(f"{t} {n}" for t, n in e["params"]) or "void"
            out += [f"### {e['name']}", "", "```c", f"int32_t {e['name']}({params});", "```", "",
                    d["brief"], ""]
            if e["params"]:
                out += ["| Parameter | Type | Meaning |", "|---|---|---|"]
                for t, n in e["params"]:
                    out.append(f"| `{n}` | `{t}` | {d['params'].get(n, '')} |")
                out.append("")
            out += [f"**Returns** {d['return']}", "", f"**Threads** {d['threads']}", ""]
    out.append(f"{len(exports)} exports.")
    return "\n".join(out) + "\n"


CS_SCALAR = {"int32_t": "int", "uint16_t": "ushort", "double": "double",
             "PVX_EVENT_CALLBACK": "EventCallback", "void*": "IntPtr"}
U1 = "[MarshalAs(UnmanagedType.U1)] "


def cs_param(ctype, name, doc):
    """The P/Invoke form of one C parameter, chosen from its type and its documentation."""
    if ctype == "PVX_BOOL":
        return f"{U1}bool {name}"
    if ctype in CS_SCALAR:
        return f"{CS_SCALAR[ctype]} {name}"
    base = ctype.replace("const ", "").rstrip("*").strip()
    is_out = doc.startswith("Out")
    if base == "PVX_BOOL":
        return f"{U1}out bool {name}"
    elem = {"int32_t": "int", "double": "double", "char": "byte", "uint8_t": "byte",
            "LampEntry": "LampEntry"}[base]
    array = "[" in doc.split(":")[0] or "[" in doc.split(",")[0] or base in ("char", "uint8_t")
    if is_out and not array:
        return f"out {elem} {name}"
    return f"{'[In, Out] ' if is_out else ''}{elem}[] {name}"


def csharp(exports):
    out = ["// Generated from include/PVX.h by scripts/gen_api.py: do not edit.",
           "// The 93 exports as P/Invoke declarations: C calling convention, bool as one byte,",
           "// arrays of the sizes documented in the header (see docs/api.md).",
           "using System;", "using System.Runtime.InteropServices;", "", "namespace Pvx", "{",
           "    public static partial class Native", "    {"]
    for e in exports:
        params = ", ".join(cs_param(t, n, e["doc"]["params"].get(n, "")) for t, n in e["params"])
        out += [f"        /// <summary>{e['doc']['brief']}</summary>",
                "        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, "
                "ExactSpelling = true)]",
                f"        public static extern int {e['name']}({params});", ""]
    out[-1:] = ["    }", "}"]
    return "\n".join(out) + "\n"


PY_TYPE = {"int32_t": "c_int32", "uint16_t": "c_uint16", "double": "c_double",
           "PVX_BOOL": "c_bool", "void*": "c_void_p", "char*": "POINTER(c_char)",
           "PVX_EVENT_CALLBACK": "EVENT_CALLBACK", "int32_t*": "POINTER(c_int32)",
           "const int32_t*": "POINTER(c_int32)", "double*": "POINTER(c_double)",
           "const double*": "POINTER(c_double)", "const uint8_t*": "POINTER(c_uint8)",
           "PVX_BOOL*": "POINTER(c_bool)", "LampEntry*": "POINTER(LampEntry)"}


def python(exports):
    """The ctypes declarations: one row per export with its section, C types and summary."""
    out = ['"""Generated from include/PVX.h by scripts/gen_api.py: do not edit.',
           "",
           "The 93 exports as ctypes declarations: C calling convention, PVX_BOOL as one byte,",
           'arrays passed as pointers of the sizes documented in the header (see docs/api.md)."""',
           "from ctypes import (CFUNCTYPE, POINTER, Structure, c_bool, c_char, c_double, c_int32,",
           "                    c_uint8, c_uint16, c_void_p)", "", "",
           "class LampEntry(Structure):",
           '    """One lamp record: lamp id 0..3 and mode (ring lamp: 0 whole, 1 rings, 2 sectors,',
           '    4 both)."""',
           '    _fields_ = [("lampId", c_int32), ("mode", c_int32)]', "", "",
           "# type, subType, code, text (GBK, 256 bytes), reply (read back for code 501).",
           "EVENT_CALLBACK = CFUNCTYPE(c_int32, c_int32, c_int32, c_int32, POINTER(c_char),",
           "                           POINTER(c_int32))", "",
           "# name: (section, (parameter names), (argument types), summary)",
           "EXPORTS = {"]
    for e in exports:
        names = "".join(f'"{n}", ' for _, n in e["params"]).rstrip(", ")
        types = "".join(f"{PY_TYPE[t]}, " for t, _ in e["params"]).rstrip(", ")
        if len(e["params"]) == 1:
            names += ","
            types += ","
        brief = e["doc"]["brief"].replace("\\", "\\\\").replace('"', '\\"')
        out += [f'    "{e["name"]}": (', f'        "{e["section"]}",', f"        ({names}),",
                f"        ({types}),", f'        "{brief}"),']
    out += ["}", "", "",
            "def declare(lib):",
            '    """Sets restype and argtypes of every export on a loaded ctypes.CDLL."""',
            "    for name, (_, _, argtypes, _) in EXPORTS.items():",
            "        fn = getattr(lib, name)",
            "        fn.restype = c_int32",
            "        fn.argtypes = list(argtypes)",
            "    return lib"]
    return "\n".join(out) + "\n"


def export_def(exports):
    """The module-definition file of PVX.dll: undecorated names, in header order."""
    return "".join(["LIBRARY PVX.dll\nEXPORTS\n"] + [f"    {e['name']}\n" for e in exports])


def export_map(exports):
    """The linker version script of libPVX.so: the exports global, everything else local."""
    return "".join(["{\n  global:\n"] + [f"    {e['name']};\n" for e in exports] +
                   ["  local: *;\n};\n"])


def export_inc(exports):
    """The X-macro list the host tools include with their own PVX_EXPORT."""
    return "".join([f"// X-macro list of the {len(exports)} exports, in header order.\n",
                    "// Each entry: PVX_EXPORT(name)\n"] +
                   [f"PVX_EXPORT({e['name']})\n" for e in exports])


def main():
    exports = parse_header()
    if len(exports) != 93:
        sys.exit(f"expected 93 exports in {HEADER}, found {len(exports)}")
    targets = [(API_DOC, markdown(exports)), (NATIVE_CS, csharp(exports)),
               (NATIVE_PY, python(exports)), (EXPORT_DEF, export_def(exports)),
               (EXPORT_MAP, export_map(exports)), (EXPORT_INC, export_inc(exports))]
    write_or_check(targets, "docs/api.md, the .NET and Python declarations and the export lists "
                   "match include/PVX.h",
                   "out of step with include/PVX.h: run scripts/gen_api.py")


def write_or_check(targets, in_step, stale_text):
    """Writes each (path, text); with --check, compares instead and exits 1 with a diff."""
    if "--check" not in sys.argv[1:]:
        for path, text in targets:
            path.write_text(text, encoding="utf-8")
        return
    stale = False
    for path, text in targets:
        have = path.read_text(encoding="utf-8") if path.exists() else ""
        if have != text:
            stale = True
            sys.stdout.writelines(difflib.unified_diff(
                have.splitlines(True), text.splitlines(True), str(path), "generated"))
    if stale:
        sys.exit(stale_text)
    print(in_step)


if __name__ == "__main__":
    main()
