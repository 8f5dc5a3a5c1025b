#!/usr/bin/env python3
"""Generates the C/C++ error header include/PVX_errors.h and the service reference
docs/errors.md from the error catalogue src/machine/error_catalogue.json, and checks that
every raising call in src/ (RaiseEvent / raiseError_) has a catalogue row.

    scripts/gen_errors.py          rewrite both files
    scripts/gen_errors.py --check  exit 1 when a file is out of step with the catalogue, a
                                   row is malformed, or a raising call has no row
"""
import difflib
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CATALOGUE = ROOT / "src" / "machine" / "error_catalogue.json"
HEADER = ROOT / "include" / "PVX_errors.h"
DOC = ROOT / "docs" / "errors.md"

RAISE = re.compile(r"\b(?:RaiseEvent|raiseError_)\s*\(")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
ID = re.compile(r"^PVX_ERR_[A-Z0-9_]+$")
NAME = re.compile(r"^[A-Z][A-Za-z0-9]+$")


def load():
    return json.loads(CATALOGUE.read_text(encoding="utf-8"))


def validate(cat):
    """Problems of the rows themselves: duplicates, texts that do not match their bytes."""
    problems = []
    seen = {"id": set(), "name": set(), "number": set()}
    for row in cat["errors"]:
        for key in ("id", "name", "number"):
            if row[key] in seen[key]:
                problems.append(f"{row['id']}: duplicate {key} {row[key]}")
            seen[key].add(row[key])
        if not ID.match(row["id"]) or not NAME.match(row["name"]):
            problems.append(f"{row['id']}: malformed id or name")
        for key in ("text_en", "remedy", "meaning"):
            if not row.get(key):
                problems.append(f"{row['id']}: no {key}")
        if row["kind"] == "event":
            for key in ("code", "type", "subType"):
                if not isinstance(row.get(key), int):
                    problems.append(f"{row['id']}: event without {key}")
        elif row["kind"] == "status":
            if row.get("status") not in (1, 158, -1):
                problems.append(f"{row['id']}: status must be 1, 158 or -1")
        else:
            problems.append(f"{row['id']}: kind must be event or status")
        if row["gbk"]:
            try:
                text = bytes.fromhex(row["gbk"]).decode("gbk")
            except ValueError as e:
                problems.append(f"{row['id']}: gbk bytes: {e}")
                continue
            if text != row["text_zh"]:
                problems.append(f"{row['id']}: gbk bytes decode to {text!r}, not text_zh")
            if row["match"] not in ("exact", "suffix"):
                problems.append(f"{row['id']}: a text matches exact or suffix")
        elif row["match"] not in ("none", "state"):
            problems.append(f"{row['id']}: no gbk bytes: match none or state")
    return problems


def call_args(text, start):
    """The arguments of the call whose '(' ends at start, whitespace collapsed."""
    depth, i = 1, start
    while i < len(text) and depth:
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        i += 1
    return " ".join(text[start:i - 1].split())


def raising_calls():
    """(file: args) of every RaiseEvent / raiseError_ call or declaration in src/."""
    found = []
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        text = COMMENT.sub(" ", path.read_text(encoding="utf-8", errors="replace"))
        for m in RAISE.finditer(text):
            found.append(f"{path.relative_to(ROOT).as_posix()}: {call_args(text, m.end())}")
    return found


def check_sites(cat):
    known = set(cat["forwarders"])
    for row in cat["errors"]:
        known.update(row.get("sites", []))
    calls = raising_calls()
    problems = [f"raising call without a catalogue row: {c}" for c in calls if c not in known]
    problems += [f"catalogue site not found in src/: {s}" for s in sorted(known - set(calls))]
    return problems


def c_string(data):
    """A C literal of the bytes: octal escapes (never absorbing a following digit)."""
    out = []
    for b in data:
        c = chr(b)
        if b < 0x20 or b >= 0x7F or c in '"\\?':
            out.append("\\%03o" % b)
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def wrap_comment(text, indent, width=98):
    words, lines, cur = text.split(), [], ""
    for w in words:
        if cur and len(indent) + 3 + len(cur) + 1 + len(w) > width:
            lines.append(cur)
            cur = w
        else:
            cur = f"{cur} {w}" if cur else w
    if cur:
        lines.append(cur)
    return lines


def gen_header(cat):
    rows = cat["errors"]
    out = [
        "/*",
        " * PVX_errors.h - the error catalogue for C and C++ hosts: an identifier for every event the",
        " * library raises and every status a refused or failed export answers, with the English",
        " * text and the remedy. No export: everything here is inline, beside PVX.h.",
        " *",
        " * Generated by scripts/gen_errors.py from src/machine/error_catalogue.json; do not edit.",
        " * docs/errors.md gives each error's causes and checks. Valid C89 to C11 and C++98 to C++20.",
        " *",
        " * Use: in the event callback, PVX_ErrorFromEvent(type, subType, code, text) gives the",
        " * identifier; PVX_ErrorName, PVX_ErrorTextEn and PVX_ErrorRemedy describe it. The original",
        " * GBK text stays in the event. A status value alone does not name its condition: the",
        " * refusal identifiers (200 and up) name the conditions docs/refusals.md lists.",
        " */",
        "#ifndef PVX_ERRORS_H",
        "#define PVX_ERRORS_H",
        "",
        "#include <string.h>",
        "",
        '#include "PVX.h"',
        "",
        "#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)",
        "#define PVX_ERRORS_INLINE static inline",
        "#elif defined(__GNUC__)",
        "#define PVX_ERRORS_INLINE static __inline__",
        "#elif defined(_MSC_VER)",
        "#define PVX_ERRORS_INLINE static __inline",
        "#else",
        "#define PVX_ERRORS_INLINE static",
        "#endif",
        "",
        "/* Stable identifiers: numbers are never reused. 1-99 event 500 texts, 100-199 other",
        "   events, 200 and up export statuses. */",
        "typedef enum PVX_ERROR_ID {",
        "    PVX_ERR_UNKNOWN = 0, /* an event this catalogue does not know */",
    ]
    for i, row in enumerate(rows):
        sep = "," if i + 1 < len(rows) else ""
        if row["kind"] == "event":
            what = f"event {row['code']}"
            if "state" in row:
                what += f" (text[0] {row['state']})"
        else:
            what = f"status {row['status']}"
        out.append(f"    /* {what}: {row['text_en']} */")
        out.append(f"    {row['id']} = {row['number']}{sep}")
    out += ["} PVX_ERROR_ID;", ""]

    def table_fn(ret, name, doc, key, default, conv):
        lines = [f"/* {doc} */", f"PVX_ERRORS_INLINE {ret} {name}(PVX_ERROR_ID id) {{",
                 "    switch (id) {"]
        for row in rows:
            lines.append(f"    case {row['id']}:")
            lines.append(f"        return {conv(row)};")
        lines += ["    default:", f"        return {default};", "    }", "}", ""]
        return lines

    out += table_fn("const char*", "PVX_ErrorName", "The identifier's name, e.g. \"PVX_ERR_CONTROLLER_DISCONNECTED\".",
                    "id", '"PVX_ERR_UNKNOWN"', lambda r: f'"{r["id"]}"')
    out += table_fn("const char*", "PVX_ErrorTextEn", "The English text.", "text_en",
                    '"Unknown event"', lambda r: c_string(r["text_en"].encode("ascii")))
    out += table_fn("const char*", "PVX_ErrorRemedy", "What to do first (docs/errors.md has the checks).",
                    "remedy", '""', lambda r: c_string(r["remedy"].encode("ascii")))
    out += table_fn("const char*", "PVX_ErrorTextGbk",
                    "The event text the library raises, GBK bytes (a suffix where the text begins with\n   numbers); \"\" when the event has none.",
                    "gbk", '""', lambda r: c_string(bytes.fromhex(r["gbk"])))

    out += table_fn("const char*", "PVX_ErrorRaisedAs",
                    "How it reaches the host: \"event 500 (1/1)\" or \"status 158\".", "", '""',
                    lambda r: c_string((f"event {r['code']} ({r['type']}/{r['subType']})" if r["kind"] == "event"
                                        else f"status {r['status']}").encode("ascii")))
    out += [
        f"#define PVX_ERROR_COUNT {len(rows)} /* identifiers besides PVX_ERR_UNKNOWN */",
        "",
        "/* The identifiers in catalogue order, index 0 .. PVX_ERROR_COUNT - 1; PVX_ERR_UNKNOWN past",
        "   the end. */",
        "PVX_ERRORS_INLINE PVX_ERROR_ID PVX_ErrorIdAt(int index) {",
        "    switch (index) {",
    ]
    for i, row in enumerate(rows):
        out += [f"    case {i}:", f"        return {row['id']};"]
    out += ["    default:", "        return PVX_ERR_UNKNOWN;", "    }", "}", ""]
    out += [
        "/* 1 when text ends with suffix and is longer. */",
        "PVX_ERRORS_INLINE int PVX_ErrorEndsWith_(const char* text, const char* suffix) {",
        "    size_t n = strlen(text);",
        "    size_t k = strlen(suffix);",
        "    return n > k && memcmp(text + (n - k), suffix, k) == 0;",
        "}",
        "",
        "/* The identifier of an event as the callback receives it (text: its PVX_EVENT_TEXT_SIZE",
        "   bytes, NUL-terminated; may be null). PVX_ERR_UNKNOWN for an event not in the catalogue. */",
        "PVX_ERRORS_INLINE PVX_ERROR_ID PVX_ErrorFromEvent(int32_t type, int32_t subType, int32_t code,",
        "                                                  const char* text) {",
        "    const char* t = text != 0 ? text : \"\";",
    ]
    events = [r for r in rows if r["kind"] == "event"]
    for row in events:
        cond = [f"code == {row['code']}", f"type == {row['type']}", f"subType == {row['subType']}"]
        if row["match"] == "exact":
            cond.append(f"strcmp(t, {c_string(bytes.fromhex(row['gbk']))}) == 0")
        elif row["match"] == "suffix":
            cond.append(f"PVX_ErrorEndsWith_(t, {c_string(bytes.fromhex(row['gbk']))})")
        elif row["match"] == "state":
            cond.append(f"t[0] == {row['state']}")
        out.append(f"    if ({' && '.join(cond[:3])} &&")
        out.append(f"        {' && '.join(cond[3:]) if cond[3:] else '1'})")
        out.append(f"        return {row['id']};")
    out += [
        "    return PVX_ERR_UNKNOWN;",
        "}",
        "",
        "/* The identifier of a received event record. */",
        "PVX_ERRORS_INLINE PVX_ERROR_ID PVX_ErrorFromEventRecord(const PVX_EVENT* event) {",
        "    return event != 0 ? PVX_ErrorFromEvent(event->type, event->subType, event->code, event->text)",
        "                      : PVX_ERR_UNKNOWN;",
        "}",
        "",
        "#endif /* PVX_ERRORS_H */",
        "",
    ]
    return "\n".join(out)


def gen_doc(cat):
    rows = cat["errors"]
    out = [
        "# Errors",
        "",
        "<!-- Generated by scripts/gen_errors.py from src/machine/error_catalogue.json; do not edit. -->",
        "",
        "Every event the library raises and every status a refused or failed export answers, with",
        "its stable identifier (`PVX_errors.h`, the .NET `ErrorKind`, the Python error enum), the",
        "original text, what it means, the likely causes and a service engineer's first checks.",
        "`pvxctl errors [ID]` prints the same catalogue; `pvxctl --json` gives each event its",
        "`error_id`, `text_en` and `text`, and for event 500 the `condition` the library logged.",
        "",
        "For each event 500 the motion log and the trace gain one line",
        "`ErrorEvent <ID>: <condition>`, so the conditions that share one text (the three behind",
        "\"Nowait_LX9定位超时!\") can be told apart.",
        "",
        "| Number | Identifier | Raised as | Text | English |",
        "|---|---|---|---|---|",
    ]
    for r in rows:
        raised = (f"event {r['code']} ({r['type']}/{r['subType']})" if r["kind"] == "event"
                  else f"status {r['status']}")
        text = r["text_zh"] if r["gbk"] else ""
        out.append(f"| {r['number']} | [`{r['id']}`](#{r['id'].lower()}) | {raised} | {text} | {r['text_en']} |")
    out.append("")
    for r in rows:
        out += [f"## {r['id']}", ""]
        if r["kind"] == "event":
            head = f"Event {r['code']}, type {r['type']}, subType {r['subType']}"
            if "state" in r:
                head += f", text[0] = {r['state']}"
            if r["gbk"]:
                suffix = " (after the numbers it begins with)" if r["match"] == "suffix" else ""
                head += f". Text{suffix}: \"{r['text_zh']}\" (GBK `{r['gbk']}`)"
            else:
                head += f". No text; in Chinese: {r['text_zh']}"
        else:
            head = f"Status {r['status']}. In Chinese: {r['text_zh']}"
        out += [head + ".", "", f"**{r['text_en']}.** {r['meaning']}", ""]
        if r.get("conditions"):
            out += ["Conditions (the motion log's and the trace's `ErrorEvent` line):", ""]
            out += [f"- `{c['key']}`: \"{c['text']}\"" for c in r["conditions"]]
            out.append("")
        out += ["Likely causes:", ""] + [f"- {c}" for c in r["causes"]] + [""]
        out += ["First checks:", ""] + [f"- {c}" for c in r["checks"]] + [""]
        out += [f"What to do: {r['remedy']}", ""]
        exports = ", ".join(f"`{e}`" if e.startswith("PVX_") else e for e in r["exports"]) or "none (a library thread)"
        out += [f"Raised by: {exports}; threads: {', '.join(r['threads'])}.", ""]
    return "\n".join(out)


def main():
    cat = load()
    problems = validate(cat) + check_sites(cat)
    outputs = {HEADER: gen_header(cat), DOC: gen_doc(cat)}
    if "--check" in sys.argv[1:]:
        for path, text in outputs.items():
            old = path.read_text(encoding="utf-8") if path.exists() else ""
            if old != text:
                problems.append(f"{path.relative_to(ROOT)} is out of step; run scripts/gen_errors.py")
                sys.stdout.writelines(difflib.unified_diff(
                    old.splitlines(True), text.splitlines(True), str(path), "generated", n=1))
        for p in problems:
            print(p)
        return 1 if problems else 0
    for p in problems:
        print(p)
    for path, text in outputs.items():
        path.write_text(text, encoding="utf-8")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
