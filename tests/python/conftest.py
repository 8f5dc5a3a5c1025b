"""Fixtures: a fresh pvx-sim per test (PVX_SIM names the program), its environment set for the
library, its output collected, fault commands through its standard input."""
import os
import pathlib
import subprocess
import threading
import time

import pytest


class Sim:
    def __init__(self, program, args):
        self.proc = subprocess.Popen([program, *args, "--stdin-control"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self._cv = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        line = self.wait_line("# environment", 15)
        assert line, "pvx-sim did not start:\n" + "\n".join(self.lines)
        self.env = dict(kv.split("=", 1) for kv in line.split()[2:])

    def _read(self):
        for line in self.proc.stdout:
            with self._cv:
                self.lines.append(line.rstrip("\n"))
                self._cv.notify_all()

    def wait_line(self, text, timeout=10.0):
        """The first output line containing text, or None after timeout seconds."""
        deadline = time.monotonic() + timeout
        with self._cv:
            while True:
                for line in self.lines:
                    if text in line:
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cv.wait(left)

    def wait_lines(self, text, count, timeout=10.0):
        """True once count output lines contain text."""
        deadline = time.monotonic() + timeout
        with self._cv:
            while sum(text in line for line in self.lines) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._cv.wait(left)
            return True

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


@pytest.fixture
def sim(monkeypatch):
    program = os.environ.get("PVX_SIM")
    if not program:
        pytest.fail("PVX_SIM must name the pvx-sim program")
    s = Sim(program, ["--boards", "1", "--probe"])
    for key, value in s.env.items():
        monkeypatch.setenv(key, value)
    yield s
    s.stop()


@pytest.fixture
def export_list():
    """The 93 export names from the library's export list (PVX_EXPORT_LIST: src/PVX.def)."""
    path = os.environ.get("PVX_EXPORT_LIST")
    if not path:
        pytest.fail("PVX_EXPORT_LIST must name src/PVX.def")
    names = [w for w in pathlib.Path(path).read_text().split() if w.startswith("PVX_")]
    assert len(names) == 93
    return names
