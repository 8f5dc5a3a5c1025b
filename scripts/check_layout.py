#!/usr/bin/env python3
"""Checks the shape of src/ and prints each finding; exits 1 when one is enforced.

Always enforced:
  - no include cycle between the folders of src/;
  - the folder graph of docs/architecture.md (the indented "folder → folders" lines after
    "Which folder includes which") is the include graph between the folders of src/;
  - no class outside src/platform/ with public data members (plain value structs excepted: a
    struct may have public fields when it holds no lock, thread or atomic).
Reported, and enforced with their flag:
  --strict-globals     no C or C++ file of the library, its tests and tools outside src/host/
                       and tests/unit/host/ names a device global (comments included: a
                       comment that names one describes a route to it);
  --strict-forwarders  src/motion/motion.h defines no forwarder: an inline function whose body
                       is the single statement `return member.Method(args);` or
                       `member.Method(args);` (also `->`, and `Scope::Function(args)`); an
                       accessor returning a member, such as `Readout() { return readout_; }`, is
                       no forwarder.

    scripts/check_layout.py [--root DIR] [--strict-globals] [--strict-forwarders]
"""
import argparse
import os
import re
import sys

DEVICE_GLOBALS = ("g_Machine", "g_Motion", "g_Illumination", "g_Function", "g_Rocker",
                  "g_HostContextCopy", "g_OfflineCopy", "g_MachineLock", "g_MotionUseLock")
# Where the device globals may not be named, and the folders inside them where they live.
GLOBALS_SCOPE = ("src", "tests", "tools", "sim", "bench", "fuzz", "examples")
GLOBALS_HOME = ("src/host", "tests/unit/host")
FACADE = "src/motion/motion.h"
ARCHITECTURE = "docs/architecture.md"
GRAPH_INTRO = "Which folder includes which"

include_re = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/')


def sources(top, exts=(".h", ".cpp")):
    for d, dirs, files in os.walk(top):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(exts):
                yield os.path.join(d, f)


def folder(src_root, path):
    rel = os.path.relpath(path, src_root).split(os.sep)
    return rel[0] if len(rel) > 1 else ""


def rel_to(root, path):
    return os.path.relpath(path, root).replace(os.sep, "/")


def include_graph(src_root):
    """{folder: {included folder: first file that includes it}} between the folders of src/."""
    edges = {}
    for path in sources(src_root):
        src = folder(src_root, path)
        with open(path, encoding="utf-8", errors="replace") as fh:
            for line in fh:
                m = include_re.match(line)
                if m and m.group(1) != src and os.path.isdir(os.path.join(src_root, m.group(1))):
                    edges.setdefault(src, {}).setdefault(m.group(1),
                                                         os.path.relpath(path, src_root))
    return edges


def find_cycle(edges):
    state, stack = {}, []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in sorted(edges.get(n, {})):
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                c = visit(m)
                if c:
                    return c
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(edges):
        if n not in state:
            c = visit(n)
            if c:
                return c
    return None


def check_cycle(edges):
    cycle = find_cycle(edges)
    if not cycle:
        return []
    steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(cycle, cycle[1:])]
    return ["include cycle between folders: " + "; ".join(steps)]


def drawn_graph(doc_path):
    """The folder graph the doc draws: ({(folder, included): line number}, findings)."""
    if not os.path.exists(doc_path):
        return {}, [f"{ARCHITECTURE}: missing, so the folder graph cannot be checked"]
    lines = open(doc_path, encoding="utf-8").read().split("\n")
    start = next((i for i, l in enumerate(lines) if l.startswith(GRAPH_INTRO)), None)
    if start is None:
        return {}, [f"{ARCHITECTURE}: no line starting \"{GRAPH_INTRO}\" before the folder graph"]
    drawn, seen, findings = {}, {}, []
    i = start + 1
    while i < len(lines) and lines[i].strip():
        i += 1  # the rest of the paragraph that introduces the graph
    while i < len(lines) and not lines[i].strip():
        i += 1
    while i < len(lines) and lines[i].startswith("    "):
        no = i + 1
        m = re.match(r"^ {4}([a-z_0-9]+)\s*→\s*([a-z_0-9]+(?:\s*,\s*[a-z_0-9]+)*)\s*$", lines[i])
        if not m:
            findings.append(f"{ARCHITECTURE}:{no}: folder graph line not of the form "
                            f"\"folder → folder, folder\": {lines[i].strip()}")
        elif m.group(1) in seen:
            findings.append(f"{ARCHITECTURE}:{no}: folder {m.group(1)} drawn twice (first at "
                            f"line {seen[m.group(1)]})")
        else:
            seen[m.group(1)] = no
            for target in re.split(r"\s*,\s*", m.group(2)):
                drawn[(m.group(1), target)] = no
        i += 1
    if not seen and not findings:
        findings.append(f"{ARCHITECTURE}:{start + 1}: no indented \"folder → folders\" lines "
                        f"after \"{GRAPH_INTRO}\"")
    return drawn, findings


def check_drawn_graph(root, edges):
    drawn, findings = drawn_graph(os.path.join(root, ARCHITECTURE))
    if findings:
        return findings
    for (a, b), no in sorted(drawn.items(), key=lambda kv: kv[1]):
        if b not in edges.get(a, {}):
            findings.append(f"{ARCHITECTURE}:{no}: draws {a} → {b}, but no file in src/{a}/ "
                            f"includes a header of src/{b}/")
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if (a, b) not in drawn:
                where = a if a else "(top of src/)"
                findings.append(f"{ARCHITECTURE}: lacks {where} → {b}, which src/{edges[a][b]} "
                                f"includes")
    return findings


def check_public_data(src_root):
    findings = []
    field_re = re.compile(
        r"^\s+(?:static\s+)?(?:mutable\s+)?(?:const\s+)?[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]"
        r"([A-Za-z_]\w*)(?:\[[^\]]*\])*\s*(?:=[^;]*|\{[^;]*\})?;\s*(?://.*)?$")
    not_plain = re.compile(
        r"std::(mutex|recursive_mutex|thread|atomic|condition_variable)|\bEvent\b")
    for path in sources(src_root):
        rel = os.path.relpath(path, src_root)
        if rel.startswith("platform" + os.sep) or not path.endswith(".h"):
            continue
        lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
        stack = []  # the class or struct bodies the line is in, innermost last
        depth = 0
        parens = 0  # open parentheses carried from earlier lines (a declaration spanning lines)
        for i, line in enumerate(lines, 1):
            code = line.split("//")[0]
            inside_call = parens > 0
            parens += code.count("(") - code.count(")")
            m = re.match(r"^\s*(class|struct)\s+(\w+)[^;]*\{\s*$", code)
            if m:
                stack.append({
                    "kind": m.group(1), "name": m.group(2), "depth": depth + 1, "fields": [],
                    "access": "private" if m.group(1) == "class" else "public",
                    # a type nested in a private section is visible to its enclosing class alone
                    "hidden": bool(stack) and stack[-1]["access"] != "public",
                    "plain": True,
                })
            top = stack[-1] if stack else None
            a = re.match(r"^\s*(public|private|protected)\s*:", code)
            if a and top:
                top["access"] = a.group(1)
            elif top and depth == top["depth"] and top["access"] == "public" and not inside_call:
                f = field_re.match(code)
                if f and "(" not in code and \
                        not re.match(r"^\s*(using|typedef|friend|return)\b", code) \
                        and not re.search(r"\bconstexpr\b|\benum\b", code):
                    top["fields"].append((i, f.group(1)))
                    if not_plain.search(code):
                        top["plain"] = False
                if re.search(r"\b(virtual|explicit)\b|~\w+\s*\(", code):
                    top["plain"] = False
            depth += code.count("{") - code.count("}")
            while stack and depth < stack[-1]["depth"]:
                t = stack.pop()
                if t["fields"] and not t["hidden"] and (t["kind"] == "class" or not t["plain"]):
                    names = ", ".join(n for _, n in t["fields"][:6])
                    findings.append(f"{rel}:{t['fields'][0][0]}: {t['kind']} {t['name']} has "
                                    f"public data members: {names}")
    return findings


def check_device_globals(root):
    """Each line of a C or C++ file in GLOBALS_SCOPE, outside GLOBALS_HOME, that names a device
    global."""
    word = re.compile(r"\b(" + "|".join(DEVICE_GLOBALS) + r")\b")
    homes = tuple(h + "/" for h in GLOBALS_HOME)
    findings = []
    for scope in GLOBALS_SCOPE:
        for path in sources(os.path.join(root, scope), (".h", ".cpp", ".c", ".inc")):
            rel = rel_to(root, path)
            if rel.startswith(homes):
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                for no, line in enumerate(fh, 1):
                    names = sorted(set(word.findall(line)))
                    if names:
                        findings.append(f"{rel}:{no}: names the device global "
                                        f"{', '.join(names)} outside src/host/: {line.strip()}")
    return findings


def strip_comments(text):
    """The text with comments blanked (newlines kept, so offsets give the same line numbers)."""
    def blank(m):
        s = m.group(0)
        return s if s[0] in "\"'" else re.sub(r"[^\n]", " ", s)
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', blank, text,
                  flags=re.S)


def matching_open(text, close):
    """Index of the "(" that the ")" at close ends, or -1."""
    depth = 0
    for i in range(close, -1, -1):
        if text[i] == ")":
            depth += 1
        elif text[i] == "(":
            depth -= 1
            if depth == 0:
                return i
    return -1


def balanced(s):
    depth = 0
    for c in s:
        depth += {"(": 1, ")": -1}.get(c, 0)
        if depth < 0:
            return False
    return depth == 0


# member.Method(args), member->Method(args), or Scope::Function(args) (a static or free function
# the facade re-exports)
FORWARD_BODY = re.compile(
    r"^(?:return\s+)?(?:this\s*->\s*)?((?:::)?[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*?)"
    r"\s*(\.|->|::)\s*(?:template\s+)?([A-Za-z_]\w*)\s*(?:<[^;{}()]*>)?\s*\((.*)\)\s*;$", re.S)
NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype"}


def check_forwarders(root):
    path = os.path.join(root, FACADE)
    if not os.path.exists(path):
        return []
    text = strip_comments(open(path, encoding="utf-8").read())
    findings = []
    # a body with no brace of its own, after the closing ")" of a parameter list and its
    # qualifiers
    for m in re.finditer(r"\)\s*((?:const|noexcept|override|final|&|\s)*)\{([^{}]*)\}", text):
        body = " ".join(m.group(2).split())
        f = FORWARD_BODY.match(body)
        if not f or not balanced(f.group(4)):
            continue
        open_at = matching_open(text, m.start())
        head = text[:open_at].rstrip()
        name = re.search(r"(~?[A-Za-z_]\w*)$", head)
        if not name or name.group(1) in NOT_FUNCTIONS:
            continue  # a lambda ("](" before its body), or a statement
        before = head[:name.start()].rstrip()
        if before.endswith((",", ":")) and not before.endswith("::"):
            continue  # a member initialiser before a constructor's body
        no = text.count("\n", 0, name.start()) + 1
        target = "".join(f.group(1).split()) + f.group(2) + f.group(3)
        findings.append(f"{FACADE}:{no}: {name.group(1)} forwards to {target}: callers use the "
                        f"service itself")
    return findings


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                   ".."), help="the repository (default: this one)")
    ap.add_argument("--strict-globals", action="store_true",
                    help="fail on a device global named outside src/host/")
    ap.add_argument("--strict-forwarders", action="store_true",
                    help="fail on a forwarder in src/motion/motion.h")
    args = ap.parse_args(argv)
    src_root = os.path.join(args.root, "src")
    edges = include_graph(src_root)
    enforced = check_cycle(edges) + check_drawn_graph(args.root, edges) + \
        check_public_data(src_root)
    reported = []
    for strict, flag, found in ((args.strict_globals, "--strict-globals",
                                 check_device_globals(args.root)),
                                (args.strict_forwarders, "--strict-forwarders",
                                 check_forwarders(args.root))):
        if strict:
            enforced += found
        elif found:
            reported += [f"{f} (not enforced without {flag})" for f in found]
    for f in enforced + reported:
        print(f)
    if reported:
        print(f"{len(reported)} finding(s) reported, not enforced")
    return 1 if enforced else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
