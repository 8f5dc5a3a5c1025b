#!/usr/bin/env python3
"""scripts/check_layout.py on small trees: a sound tree passes; each fault, alone, fails with a
message that names the file, the line and what is wrong."""
import contextlib
import io
import os
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts"))
import check_layout  # noqa: E402

MOTION_H = """\
#pragma once
#include "util/u.h"

class Motion {
  public:
    Motion() : readout_(1) { readout_.Start(); }
    explicit Motion(int n) : readout_(n), link_(n) { link_.Open(); }
    // Accessors hand out the service; callers call it (readout_.Get() in a comment is no code).
    Readout& Readout() { return readout_; }
    const Readout& Readout() const { return readout_; }
    int Both() { readout_.Poll(); return link_.Send(); }
    int Checked(int n) {
        if (n > 0) { return link_.Send(); }
        return 0;
    }
    void Arm() {
        auto f = [this] { return link_.Opened(); };
        auto g = [this](int n) { link_.Set(n); };
    }
    const char* Text() { return "return link_.Send();"; }

  private:
    ReadoutService readout_;
    Link link_;
};
"""

GOOD = {
    "src/util/u.h": "#pragma once\nint U();\n",
    "src/motion/motion.h": MOTION_H,
    "src/host/exports.cpp": '#include "motion/motion.h"\n'
                            "std::atomic<Motion*> g_Motion;  // the host's motion object\n",
    "tests/unit/host/exports_test.cpp": "TEST(E, Made) { EXPECT_TRUE(g_Motion.load()); }\n",
    "tests/unit/motion/watch_test.cpp": "// g_MotionWatchKind, g_Motions: no device globals\n",
    "docs/names.md": "Only C and C++ files are looked at: `g_Motion`\n",
    "docs/architecture.md": "# Architecture\n\nWhich folder includes which (each line: a folder\n"
                            "and the folders it includes):\n\n"
                            "    host   → motion\n    motion → util\n\n## Objects\n\n"
                            "    host → nothing: this block is not the graph\n",
}


def forwarder(member_fn):
    """motion.h with one more public member function."""
    return ("src/motion/motion.h",
            MOTION_H.replace("  private:\n", f"    {member_fn}\n\n  private:\n", 1))


def doc(graph_lines):
    return ("docs/architecture.md",
            "# Architecture\n\nWhich folder includes which:\n\n" + graph_lines + "\n## Objects\n")


# name, (path, new text), flags, substrings the output must hold
FAULTS = [
    ("global in library code", ("src/probe/touch_probe.cpp", "Motion* m = pvx::g_Motion.load();\n"),
     ["--strict-globals"], ["src/probe/touch_probe.cpp:1: names the device global g_Motion"]),
    ("global in a comment", ("src/lamps/illumination.h", "#pragma once\n// uses g_Motion for\n"),
     ["--strict-globals"], ["src/lamps/illumination.h:2: names the device global g_Motion"]),
    ("lock global in a unit test", ("tests/unit/motion/motion_test.cpp",
                                    "std::lock_guard l(g_MotionUseLock); g_Machine.store(m);\n"),
     ["--strict-globals"],
     ["tests/unit/motion/motion_test.cpp:1: names the device global g_Machine, g_MotionUseLock"]),
    ("global in a test folder named like host", ("tests/unit/hostile/a_test.cpp", "g_Rocker\n"),
     ["--strict-globals"], ["tests/unit/hostile/a_test.cpp:1: names the device global g_Rocker"]),
    ("global in a tool", ("tools/pvxctl/status.c", "x = g_HostContextCopy;\n"),
     ["--strict-globals"], ["tools/pvxctl/status.c:1: names the device global g_HostContextCopy"]),
    ("returning forwarder", forwarder("int Jog(int axis, double) { return jogging_.Jog(axis); }"),
     ["--strict-forwarders"], ["src/motion/motion.h:22: Jog forwards to jogging_.Jog"]),
    ("void forwarder through a pointer", forwarder("void Stop() const { this->link_->Stop(); }"),
     ["--strict-forwarders"], ["src/motion/motion.h:22: Stop forwards to link_->Stop"]),
    ("forwarder over lines, template, nested call",
     forwarder("template <typename F>\n    int Send(F&& f) noexcept {\n"
               "        return link_.template SendShared<F>(std::forward<F>(f));\n    }"),
     ["--strict-forwarders"], ["src/motion/motion.h:23: Send forwards to link_.SendShared"]),
    ("inline forwarder after the class", ("src/motion/motion.h", MOTION_H +
     "\ninline int Motion::Home(bool go) {\n    return homing_.HomeMachine(go);\n}\n"),
     ["--strict-forwarders"], ["src/motion/motion.h:27: Home forwards to homing_.HomeMachine"]),
    ("static forwarder", forwarder("static int Index(int a) { return AxisReadout::Index(a); }"),
     ["--strict-forwarders"], ["src/motion/motion.h:22: Index forwards to AxisReadout::Index"]),
    ("include the doc lacks", ("src/host/exports.cpp", '#include "util/u.h"\n'), [],
     ["docs/architecture.md: lacks host → util, which src/host/exports.cpp includes"]),
    ("edge the code lacks", doc("    host   → motion, util\n    motion → util\n"), [],
     ["docs/architecture.md:5: draws host → util, but no file in src/host/ includes"]),
    ("folder drawn twice", doc("    host   → motion\n    motion → util\n    host   → util\n"),
     [],
     ["docs/architecture.md:7: folder host drawn twice (first at line 5)"]),
    ("unreadable graph line", doc("    host   → motion\n    motion -> util\n"), [],
     ["docs/architecture.md:6: folder graph line not of the form"]),
    ("no graph", ("docs/architecture.md", "# Architecture\n"), [],
     ["docs/architecture.md: no line starting \"Which folder includes which\""]),
    ("graph heading without lines", doc(""), [],
     ["docs/architecture.md:3: no indented \"folder → folders\" lines"]),
    ("include cycle", ("src/util/u.h", '#pragma once\n#include "motion/motion.h"\n'), [],
     ["include cycle between folders: motion -> util (motion/motion.h); util -> motion",
      "docs/architecture.md: lacks util → motion, which src/util/u.h includes"]),
    ("public data member", ("src/util/box.h", "#pragma once\nclass Box {\n  public:\n"
                                               "    int count = 0;\n};\n"), [],
     ["util/box.h:4: class Box has public data members: count"]),
]


def run(tree, flags):
    with tempfile.TemporaryDirectory(prefix="pvx-layout-") as root:
        for rel, text in tree.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as fh:
                fh.write(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            rc = check_layout.main(["--root", root] + flags)
        return rc, out.getvalue()


class CheckLayout(unittest.TestCase):
    def test_sound_tree_passes_with_every_check_enforced(self):
        rc, out = run(GOOD, ["--strict-globals", "--strict-forwarders"])
        self.assertEqual((rc, out), (0, ""))

    def test_each_fault_fails_and_is_named(self):
        for name, (path, text), flags, expected in FAULTS:
            with self.subTest(name):
                rc, out = run({**GOOD, path: text}, flags)
                self.assertEqual(rc, 1, out)
                for line in expected:
                    self.assertIn(line, out)

    def test_globals_and_forwarders_are_reported_but_pass_without_their_flag(self):
        for name, (path, text), flags, expected in FAULTS:
            if not flags:
                continue
            with self.subTest(name):
                rc, out = run({**GOOD, path: text}, [])
                self.assertEqual(rc, 0, out)
                self.assertIn(f"{expected[0]}", out)
                self.assertIn(f"(not enforced without {flags[0]})", out)
                # the other strict flag does not enforce this finding
                other = {"--strict-globals": "--strict-forwarders",
                         "--strict-forwarders": "--strict-globals"}[flags[0]]
                self.assertEqual(run({**GOOD, path: text}, [other])[0], 0)


if __name__ == "__main__":
    unittest.main()
