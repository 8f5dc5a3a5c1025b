#!/usr/bin/env python3
"""A short session in Python: start with homing, move, light a ring, probe a point, shut down.

Install the wheel (pip install pvx-*.whl) and run against the virtual machine with the
environment pvx-sim prints (PVX_BASE_DIR, ...)."""
import sys

import pvx


def main():
    try:
        with pvx.Machine(home=True) as m:
            m.on_event(lambda ev: ev.code == pvx.EventCode.ERROR and
                       print(f"error: {ev.kind.identifier}: {ev.kind.text_en}", file=sys.stderr))
            m.move_to(10.0, 20.0, 5.0)
            print("at X {:.3f} Y {:.3f} Z {:.3f} mm".format(*m.position()))
            m.set_ring(2, 0.5)
            print("ring 2 lit")
            m.setup_measure_point((15, 20, 10), (15, 20, -5), approach_speed=20, touch_speed=5,
                                  retract_mm=1)
            touch = m.measure(timeout_s=15)
            print("probe touched at X {:.3f} Y {:.3f} Z {:.3f} mm".format(*touch.latched))
    except (pvx.PvxError, TimeoutError) as e:
        print(f"session failed: {e}", file=sys.stderr)
        return 1
    print("session done")
    return 0


if __name__ == "__main__":
    sys.exit(main())
