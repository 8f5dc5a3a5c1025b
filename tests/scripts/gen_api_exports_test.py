#!/usr/bin/env python3
"""scripts/gen_api.py and the three export lists (src/PVX.def, src/PVX.map,
tools/host/pvx_export_list.inc), run on a copy of the tree: it writes them byte for byte as
committed, and --check fails, showing exactly the stale files, when one differs from PVX.h."""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = pathlib.Path(__file__).resolve().parents[2]
LISTS = ["src/PVX.def", "src/PVX.map", "tools/host/pvx_export_list.inc"]
GENERATED = ["docs/api.md", "bindings/dotnet/PVX.Native.g.cs", "bindings/python/pvx/_native.py"]
COPIED = ["scripts/gen_api.py", "include/PVX.h"] + GENERATED + LISTS


def drop_line(name):
    return lambda text: "".join(l for l in text.splitlines(True) if name not in l)


def swap_first_two_exports(text):
    lines = text.splitlines(True)
    i = next(n for n, l in enumerate(lines) if "PVX_STARTUP" in l)
    lines[i], lines[i + 1] = lines[i + 1], lines[i]
    return "".join(lines)


# name, file edited, edit, files --check must show as stale
STALE = [
    ("def lacks an export", "src/PVX.def", drop_line("PVX_MOTION_JOG"), ["src/PVX.def"]),
    ("map out of header order", "src/PVX.map", swap_first_two_exports, ["src/PVX.map"]),
    ("map exports everything", "src/PVX.map", lambda t: t.replace("local: *;", "global: *;"),
     ["src/PVX.map"]),
    ("X-macro list lacks an export", "tools/host/pvx_export_list.inc",
     drop_line("PVX_TP_GETTIPOFFSET"), ["tools/host/pvx_export_list.inc"]),
    ("export renamed in the header", "include/PVX.h",
     lambda t: re.sub(r"\bPVX_MOTION_STOP_JOG\b", "PVX_MOTION_JOG_STOP", t),
     LISTS + GENERATED),
]


class ExportLists(unittest.TestCase):
    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="pvx-exports-"))
        self.addCleanup(shutil.rmtree, self.tmp)
        for rel in COPIED:
            (self.tmp / rel).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(REPO / rel, self.tmp / rel)

    def gen(self, *args):
        return subprocess.run([sys.executable, str(self.tmp / "scripts" / "gen_api.py"), *args],
                              capture_output=True, text=True, timeout=60)

    def test_lists_are_written_as_committed(self):
        for rel in LISTS:
            (self.tmp / rel).unlink()
        run = self.gen()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        for rel in LISTS:
            self.assertEqual((self.tmp / rel).read_bytes(), (REPO / rel).read_bytes(), rel)

    def test_check_shows_exactly_the_stale_files(self):
        self.assertEqual(self.gen("--check").returncode, 0, "the copy is not in step")
        for name, rel, edit, stale in STALE:
            with self.subTest(name):
                path = self.tmp / rel
                before = path.read_text(encoding="utf-8")
                edited = edit(before)
                self.assertNotEqual(edited, before, "the edit changed nothing")
                path.write_text(edited, encoding="utf-8")
                run = self.gen("--check")
                path.write_text(before, encoding="utf-8")
                self.assertEqual(run.returncode, 1, run.stdout)
                shown = {l[4:].split("\t")[0] for l in run.stdout.splitlines()
                         if l.startswith("--- ")}
                self.assertEqual(shown, {str(self.tmp / f) for f in stale}, run.stdout)
                self.assertIn("run scripts/gen_api.py", run.stderr)


if __name__ == "__main__":
    unittest.main()
