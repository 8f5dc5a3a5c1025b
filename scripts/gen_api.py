#!/usr/bin/env python3
"""Generates the export reference docs/api.md and the .NET declarations
bindings/dotnet/PVX.Native.g.cs from the doc comments of include/PVX.h.

    scripts/gen_api.py          rewrite both files
    scripts/gen_api.py --check  exit 1 (with a diff) when either is out of step with the header
"""
import difflib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER = ROOT / "include" / "PVX.h"
API_DOC = ROOT / "docs" / "api.md"
NATIVE_CS = ROOT / "bindings" / "dotnet" / "PVX.Native.g.cs"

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


def main():
    exports = parse_header()
    if len(exports) != 93:
        sys.exit(f"expected 93 exports in {HEADER}, found {len(exports)}")
    targets = [(API_DOC, markdown(exports)), (NATIVE_CS, csharp(exports))]
    if "--check" in sys.argv[1:]:
        stale = False
        for path, text in targets:
            have = path.read_text() if path.exists() else ""
            if have != text:
                stale = True
                sys.stdout.writelines(difflib.unified_diff(
                    have.splitlines(True), text.splitlines(True), str(path), "generated"))
        if stale:
            sys.exit("out of step with include/PVX.h: run scripts/gen_api.py")
        print("docs/api.md and the .NET declarations match include/PVX.h")
        return
    for path, text in targets:
        path.write_text(text)


if __name__ == "__main__":
    main()
