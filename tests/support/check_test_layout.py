#!/usr/bin/env python3
"""tests/unit/ mirrors src/: every folder below it names a folder of src/, no file sits
directly in tests/unit/, and each test file is named <src file>[_<aspect>]_test.cpp after a
source file of its folder. Exit status 1 and one line per fault otherwise.

--self-test checks the checker on small trees with each fault."""
import os
import sys
import tempfile

SOURCE_ENDINGS = (".cpp", ".h")


def faults(root):
    unit = os.path.join(root, "tests", "unit")
    src = os.path.join(root, "src")
    found = []
    if not os.path.isdir(unit):
        return ["tests/unit/ is missing"]
    for name in sorted(os.listdir(unit)):
        if os.path.isfile(os.path.join(unit, name)):
            found.append(f"tests/unit/{name}: a file directly in tests/unit/ (move it to the "
                         "folder of the src/ file it tests)")
    for here, dirs, files in os.walk(unit):
        dirs.sort()
        rel = os.path.relpath(here, unit)
        if rel == ".":
            continue
        mirror = os.path.join(src, rel)
        if not os.path.isdir(mirror):
            found.append(f"tests/unit/{rel}/: no folder src/{rel}/")
            continue
        stems = {os.path.splitext(f)[0] for f in os.listdir(mirror) if f.endswith(SOURCE_ENDINGS)}
        for f in sorted(files):
            if not f.endswith("_test.cpp"):
                continue
            stem = f[: -len("_test.cpp")]
            if not any(stem == s or stem.startswith(s + "_") for s in stems):
                found.append(f"tests/unit/{rel}/{f}: named after no file of src/{rel}/")
    return found


def self_test():
    cases = [
        # (files to create, expected number of faults)
        (["src/io/reply_framer.cpp", "tests/unit/io/reply_framer_test.cpp",
          "tests/unit/io/reply_framer_noise_test.cpp", "tests/unit/io/fixture.h"], 0),
        (["src/io/reply_framer.cpp", "tests/unit/reply_framer_test.cpp"], 1),
        (["src/io/reply_framer.cpp", "tests/unit/iox/reply_framer_test.cpp"], 1),
        (["src/io/reply_framer.cpp", "tests/unit/io/framer_test.cpp"], 1),
        (["src/io/reply_framer.cpp", "tests/unit/io/reply_framerx_test.cpp"], 1),
        (["src/platform/posix/ui.cpp", "tests/unit/platform/posix/ui_test.cpp"], 0),
        (["src/platform/ui.h", "tests/unit/platform/win32/ui_test.cpp"], 1),
    ]
    bad = 0
    for files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for f in files:
                path = os.path.join(root, f)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                open(path, "w").close()
            got = faults(root)
            if len(got) != expected:
                print(f"self-test: {files}: expected {expected} fault(s), got {got}")
                bad += 1
    return bad


def main():
    if "--self-test" in sys.argv[1:]:
        return 1 if self_test() else 0
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    found = faults(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
