#!/usr/bin/env python3
"""Checks the member naming style in src/: class members camelCase_, struct fields camelCase.

Fails on
  - any identifier spelled m_... in code (a legacy member name, or a local that looks like one);
  - a data member declared with an ALL_CAPS name in a class, struct or union;
  - an ALL_CAPS name reached as a member (x.NAME, p->NAME).
String literals, character literals and comments are not looked at: ini keys, log and trace
texts keep their own spelling there. Macros and enumerators are not data members.

Exceptions are listed below (EXCLUDED_DIRS, ALLOWED), each with its reason.
Usage: check_names.py [top]   (default: the tree holding this script)
"""
import re
import sys
from pathlib import Path

EXTS = {".h", ".hpp", ".cpp", ".cc", ".inc"}

# The Win32 layer fills the operating system's own structures (DCB, COMMTIMEOUTS, HID and
# DirectInput records), whose field names are the API's.
EXCLUDED_DIRS = ("src/platform/win32/",)

# "file:name" pairs allowed despite the rules, with the reason. None today.
ALLOWED = {}

TOKEN = re.compile(
    r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<literal>(?:u8|[uUL])?R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)"
              |(?:u8|[uUL])?"(?:\\.|[^"\\\n])*"
              |(?:u8|[uUL])?'(?:\\.|[^'\\\n])+')
  | (?P<number>\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)
  | (?P<preproc>^[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<space>\s+)
  | (?P<other>.)
    """,
    re.S | re.X | re.M,
)
ALL_CAPS = re.compile(r"^[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*$")
LEGACY = re.compile(r"^m_[A-Za-z0-9_]+$")
RECORD_KEYS = {"class", "struct", "union"}
SKIP_STATEMENT = {"using", "typedef", "friend", "static_assert", "enum", "template", "operator"}


def caps(name):
    # two letters at least, so a one-letter field (a matrix's N) is not taken for a constant
    return ALL_CAPS.match(name) is not None and sum(c.isalpha() for c in name) >= 2


def tokens(text):
    """(kind, text, line) of the significant code tokens."""
    line = 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind == "delim":
            kind = "literal"
        if kind in ("ident", "other", "number", "literal"):
            yield kind, m.group(0), line
        line += m.group(0).count("\n")


def has_call_parens(stmt):
    """True when the statement declares a function: a '(' before any '=' or '{'."""
    for _, tok, _ in stmt:
        if tok in ("=", "{"):
            return False
        if tok == "(":
            return True
    return False


def declared_names(stmt):
    """(name, line) of the data members one record-level statement declares."""
    if not stmt or stmt[0][1] in SKIP_STATEMENT or has_call_parens(stmt):
        return []
    names, last, skipping, depth = [], None, False, 0
    for kind, tok, line in stmt:
        if tok in "([":
            depth += 1
        elif tok in ")]":
            depth -= 1
        if depth > 0 and tok != "[":
            continue
        if tok == "," or tok == ";":
            if last is not None and not skipping:
                names.append(last)
            last, skipping = None, False
        elif skipping:
            continue
        elif tok in ("=", "[", "{", "INIT") or (tok == ":" and last is not None):
            if last is not None:
                names.append(last)
            last, skipping = None, True
        elif kind == "ident":
            last = (tok, line)
    return names


def check_file(rel, text):
    faults = []
    toks = list(tokens(text))
    # scope stack: "record" (class/struct/union body), "init" (a member's brace initializer)
    # or "other"; stmt collects the tokens of the current statement of a record body
    stack, stmt = [], []
    for i, (kind, tok, line) in enumerate(toks):
        if kind == "ident" and LEGACY.match(tok):
            faults.append((line, tok, "legacy m_ name"))
        if kind == "ident" and caps(tok) and i > 0:
            prev = toks[i - 1][1]
            prev2 = toks[i - 2][1] if i > 1 else ""
            if prev == "." or (prev == ">" and prev2 == "-"):
                faults.append((line, tok, "ALL_CAPS member reached"))
        top = stack[-1] if stack else "other"
        if top == "init":
            if tok == "{":
                stack.append("init")
            elif tok == "}":
                stack.pop()
                if stack[-1] == "record":
                    stmt.append(("other", "INIT", line))
            continue
        if tok == "{":
            words = [t[1] for t in stmt] if top == "record" else []
            if top == "record" and stmt and not any(w in RECORD_KEYS or w == "enum"
                                                    for w in words) \
                    and not has_call_parens(stmt):
                stack.append("init")
                continue
            # a record, namespace, enum or function body; outside a record, look back for the key
            back = [t[1] for t in toks[max(0, i - 12):i]]
            is_record = False
            for w in reversed(back):
                if w in (";", "}", "{", ")", "="):
                    break
                if w in RECORD_KEYS:
                    is_record = True
                    break
                if w == "enum":
                    break
            stack.append("record" if is_record else "other")
            stmt = []
            continue
        if tok == "}":
            if stack:
                stack.pop()
            stmt = []  # a nested record's declarators, if any, follow its brace
            continue
        if top != "record":
            continue
        if tok == ";":
            for name, nline in declared_names(stmt + [(kind, tok, line)]):
                if caps(name):
                    faults.append((nline, name, "ALL_CAPS data member"))
            stmt = []
            continue
        if tok == ":" and len(stmt) == 1 and stmt[0][1] in ("public", "private", "protected"):
            stmt = []
            continue
        stmt.append((kind, tok, line))
    return [(rel, line, name, why) for line, name, why in faults
            if f"{rel}:{name}" not in ALLOWED]


# Snippets the rules must judge right: (code, names reported). Run before the tree is checked,
# so a broken scanner cannot pass the tree by finding nothing.
SELF_TEST = [
    ("struct A { int32_t IS_USELX9 = 0; };", ["IS_USELX9"]),
    ("struct A { double LIMIT[5]; int ok = 1, BAD_ONE = 2; };", ["LIMIT", "BAD_ONE"]),
    ("struct A { std::string addr[4] = {\"a\", \"b\"}; int KEY_X{3}; };", ["KEY_X"]),
    ("class B { public: int Get() const { return x_; } private: int x_ = 0; };", []),
    ("class B { int m_Count = 0; };", ["m_Count"]),
    ("class B { struct { int a; } m_Counters; };", ["m_Counters"]),
    ("struct C { int OK_FIELD : 3; };", ["OK_FIELD"]),
    ("void f(const Cfg& c) { g(c.SERVOMOTOR, p->COM_PORT_A); }", ["SERVOMOTOR", "COM_PORT_A"]),
    ("void f() { Log(\"m_Thread IS_USELX9\"); } // m_Old SERVOMOTOR", []),
    ("#define PVX_MAX_AXES 4\nenum : int { kA = PVX_MAX_AXES };", []),
    ("struct D { static constexpr int kMax = 4; void Set(int V_MAX); using T = int; };", []),
    ("namespace n { int GLOBAL_X = 0; }", []),
    ("struct E { std::function<void(int)> onDone; int64_t n = 1'000'000; };", []),
]


def self_test():
    bad = 0
    for code, want in SELF_TEST:
        got = [name for _, _, name, _ in check_file("self-test", code)]
        if got != want:
            print(f"self-test: {code!r}: reported {got}, expected {want}")
            bad += 1
    return bad


def main():
    if self_test():
        print("naming check: the checker's own cases failed")
        return 2
    top = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    faults = []
    for p in sorted((top / "src").rglob("*")):
        rel = p.relative_to(top).as_posix()
        if not p.is_file() or p.suffix not in EXTS or rel.startswith(EXCLUDED_DIRS):
            continue
        faults += check_file(rel, p.read_text(encoding="utf-8", errors="surrogateescape"))
    for rel, line, name, why in faults:
        print(f"{rel}:{line}: {name}: {why}")
    if faults:
        print(f"naming check: {len(faults)} fault(s); members are camelCase_ (classes) or "
              "camelCase (plain structs)")
        return 1
    print("naming check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
