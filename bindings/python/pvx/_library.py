"""Finds and loads the native library: the one bundled in the package, then the file named by
PVX_LIBRARY, then the system's (the loader's search path)."""
import ctypes
import ctypes.util
import os
import pathlib
import sys

from . import _native

_BUNDLED = ("PVX.dll",) if sys.platform == "win32" else ("libPVX.so.1",)
_SYSTEM = ("PVX.dll",) if sys.platform == "win32" else ("libPVX.so.1", "libPVX.so")


def candidates():
    """The paths and names tried, in order."""
    here = pathlib.Path(__file__).resolve().parent
    out = [str(here / name) for name in _BUNDLED if (here / name).exists()]
    if os.environ.get("PVX_LIBRARY"):
        out.append(os.environ["PVX_LIBRARY"])
    out += list(_SYSTEM)
    found = ctypes.util.find_library("PVX")
    if found:
        out.append(found)
    return out


def load(path=None):
    """The library as a ctypes.CDLL with the 93 exports declared; OSError naming every
    candidate when none loads."""
    tried = []
    for candidate in [path] if path else candidates():
        try:
            lib = ctypes.CDLL(candidate)
        except OSError as e:
            tried.append(f"{candidate}: {e}")
            continue
        lib._pvx_path = candidate
        return _native.declare(lib)
    raise OSError("PVX library not found; tried:\n  " + "\n  ".join(tried))
