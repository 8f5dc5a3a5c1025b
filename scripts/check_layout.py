#!/usr/bin/env python3
"""Checks the shape of src/: no include cycle between its folders, and no class outside
src/platform/ with public data members (plain value structs excepted: a struct may have public
fields when it holds no lock, thread or atomic). Prints each finding; exits 1 when there is one."""
import os
import re
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
include_re = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/')
findings = []


def sources():
    for d, _, files in os.walk(root):
        for f in files:
            if f.endswith((".h", ".cpp")):
                yield os.path.join(d, f)


def folder(path):
    rel = os.path.relpath(path, root).split(os.sep)
    return rel[0] if len(rel) > 1 else ""


# ---- include graph between folders
edges = {}
for path in sources():
    src = folder(path)
    with open(path, encoding="utf-8", errors="replace") as fh:
        for line in fh:
            m = include_re.match(line)
            if m and m.group(1) != src and os.path.isdir(os.path.join(root, m.group(1))):
                edges.setdefault(src, {}).setdefault(m.group(1), os.path.relpath(path, root))


def find_cycle():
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


cycle = find_cycle()
if cycle:
    steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(cycle, cycle[1:])]
    findings.append("include cycle between folders: " + "; ".join(steps))

# ---- public data members
field_re = re.compile(
    r"^\s+(?:static\s+)?(?:mutable\s+)?(?:const\s+)?[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]"
    r"([A-Za-z_]\w*)(?:\[[^\]]*\])*\s*(?:=[^;]*|\{[^;]*\})?;\s*(?://.*)?$")
not_plain = re.compile(r"std::(mutex|recursive_mutex|thread|atomic|condition_variable)|\bEvent\b")
for path in sources():
    rel = os.path.relpath(path, root)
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
            if f and "(" not in code and not re.match(r"^\s*(using|typedef|friend|return)\b", code) \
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
                findings.append(f"{rel}:{t['fields'][0][0]}: {t['kind']} {t['name']} has public "
                                f"data members: {names}")

for f in findings:
    print(f)
sys.exit(1 if findings else 0)
