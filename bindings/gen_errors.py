#!/usr/bin/env python3
"""Generates the error kinds of both bindings, bindings/python/pvx/_errors.py and
bindings/dotnet/ErrorKind.g.cs, from the error catalogue src/machine/error_catalogue.json.

    bindings/gen_errors.py          rewrite both files
    bindings/gen_errors.py --check  exit 1 (with a diff) when either is out of step
"""
import json
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CATALOGUE = ROOT / "src" / "machine" / "error_catalogue.json"
OUT_PY = ROOT / "bindings" / "python" / "pvx" / "_errors.py"
OUT_CS = ROOT / "bindings" / "dotnet" / "ErrorKind.g.cs"
sys.path.insert(0, str(ROOT / "scripts"))
from gen_api import write_or_check  # noqa: E402

MATCH = {"exact": 0, "suffix": 1, "state": 2, "none": 3}


def rows():
    catalogue = json.loads(CATALOGUE.read_text(encoding="utf-8"))
    if catalogue.get("format") != 1:
        sys.exit(f"{CATALOGUE}: format {catalogue.get('format')}, this generator reads 1")
    table = catalogue["errors"]
    for r in table:
        if r["gbk"] and bytes.fromhex(r["gbk"]).decode("gbk") != r["text_zh"]:
            sys.exit(f"{r['id']}: gbk and text_zh differ")
    return table


def py_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def python(table):
    out = ['"""Generated from src/machine/error_catalogue.json by bindings/gen_errors.py: do not',
           "edit.",
           "",
           "One row per error: identifier, number, row kind (event or status), the event's code,",
           "type, subType and state (events), the status (status rows), the GBK bytes and how an",
           "event's text matches them (exact, suffix, state, none), the Chinese and English texts,",
           'the remedy and the exports the row names."""',
           "",
           "ROWS = ("]
    for r in table:
        exports = "".join(f"{py_str(e)}, " for e in r["exports"] if e.startswith("PVX_"))
        out += [f"    ({py_str(r['id'])}, {r['number']}, {py_str(r['kind'])}, {r.get('code')}, "
                f"{r.get('type')}, {r.get('subType')}, {r.get('state')}, {r.get('status')},",
                f"     {bytes.fromhex(r['gbk'])!r}, {py_str(r['match'])},",
                f"     {py_str(r['text_zh'])},",
                f"     {py_str(r['text_en'])},",
                f"     {py_str(r['remedy'])},",
                f"     ({exports})),"]
    out.append(")")
    return "\n".join(out) + "\n"


def cs_str(s):
    return '"' + "".join(c if 32 <= ord(c) < 127 and c not in '"\\' else f"\\u{ord(c):04x}"
                         for c in s) + '"'


def cs_int(v):
    return "null" if v is None else str(v)


def csharp(table):
    out = ["// Generated from src/machine/error_catalogue.json by bindings/gen_errors.py: do not edit.",
           "namespace Pvx", "{",
           "    /// <summary>The errors and events of the catalogue; Unknown for no row.</summary>",
           "    public enum ErrorKind", "    {", "        Unknown = 0,"]
    for r in table:
        out += [f"        /// <summary>{r['id']}: {r['text_en']}</summary>",
                f"        {r['name']} = {r['number']},"]
    out += ["    }", "", "    static partial class ErrorCatalogue", "    {",
            "        // Kind, identifier, is a status row, code, type, subType, state, status, match,",
            "        // Chinese text, English text, remedy, exports named.",
            "        internal static readonly Row[] Rows =", "        {"]
    for r in table:
        exports = ", ".join(cs_str(e) for e in r["exports"] if e.startswith("PVX_"))
        out += [f"            new Row(ErrorKind.{r['name']}, {cs_str(r['id'])}, "
                f"{str(r['kind'] == 'status').lower()}, {cs_int(r.get('code'))}, "
                f"{cs_int(r.get('type'))}, {cs_int(r.get('subType'))}, {cs_int(r.get('state'))}, "
                f"{cs_int(r.get('status'))}, {MATCH[r['match']]},",
                f"                    {cs_str(r['text_zh'])},",
                f"                    {cs_str(r['text_en'])},",
                f"                    {cs_str(r['remedy'])},",
                f"                    new string[] {{ {exports} }}),"]
    out += ["        };", "    }", "}"]
    return "\n".join(out) + "\n"


def main():
    table = rows()
    write_or_check([(OUT_PY, python(table)), (OUT_CS, csharp(table))],
                   "the error kinds of both bindings match src/machine/error_catalogue.json",
                   "error kinds out of step with the catalogue: run bindings/gen_errors.py")


if __name__ == "__main__":
    main()
