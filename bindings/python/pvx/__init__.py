"""PVX from Python: the vision measuring machine's library through ctypes.

    import pvx
    with pvx.Machine(home=True) as m:
        m.move_to(10.0, 20.0, 5.0)            # mm, waited
        print(m.position())                   # Position(x=..., y=..., z=...)
        m.set_ring(2, 0.5)                    # ring 2 of the ring lamp at half
        for ev in m.events(timeout=0.5):      # events, on this thread
            print(ev)

The native library is the one bundled in the package, else the file PVX_LIBRARY names, else
the system's. Thread rules: see pvx.machine.
"""
from ._library import load as load_library
from .errors import ErrorKind, MoveTimeout, PvxError, kind_of, status_kinds
from .machine import (LAMP_ARRAY_SIZE, LAMP_COUNT, LAMP_ROW, Axis, DioSelector, Event,
                      EventCode, LampInfo, LampMode, Machine, MeasureData, Position, Status,
                      WaitMode, interface_version)

__version__ = "1.9.0"
__all__ = ["Axis", "DioSelector", "ErrorKind", "Event", "EventCode", "LampInfo", "LampMode",
           "Machine", "MeasureData", "MoveTimeout", "Position", "PvxError", "Status",
           "WaitMode", "interface_version", "kind_of", "status_kinds", "load_library", "LAMP_ARRAY_SIZE",
           "LAMP_COUNT", "LAMP_ROW"]
