"""The installed pvx package against pvx-sim, as a test engineer's script drives it."""
import asyncio
import inspect
import pathlib
import re
import threading
import time

import pytest

import pvx
import pvx._native
import pvx.machine


def wait_event(m, code, timeout=15.0, pred=lambda ev: True):
    for ev in m.events(timeout=timeout):
        if ev.code == code and pred(ev):
            return ev
    return None


def test_package_is_installed_with_its_library():
    package = pathlib.Path(pvx.__file__).resolve().parent
    assert "site-packages" in package.parts, package
    lib = pvx.load_library()
    assert pathlib.Path(lib._pvx_path).parent == package
    assert pvx.interface_version() == (1, 9)


def test_start_with_homing(sim):
    asked = []
    with pvx.Machine(home=True, on_home_query=lambda ev: asked.append(ev) or True) as m:
        assert [ev.code for ev in asked] == [pvx.EventCode.HOME_QUERY]
        assert asked[0].kind == pvx.ErrorKind.HOME_QUERY
        assert m.is_homed()
        assert m.firmware_version()
        assert m.position() == pytest.approx((0.0, 0.0, 0.0), abs=0.01)
    with pvx.Machine(home=False, on_home_query=lambda ev: asked.append(ev)) as m:
        assert len(asked) == 1  # no question without homing


def test_waited_move_and_move_without_waiting(sim):
    with pvx.Machine() as m:
        m.move_to(12.5, 7.25, 3.0)
        assert m.position() == pytest.approx((12.5, 7.25, 3.0), abs=0.01)
        m.clear_events()
        library_threads = []
        m.on_event(lambda ev: library_threads.append(ev.thread))
        started = time.monotonic()
        m.move_to(100.0, 80.0, 10.0, wait=False)
        assert m.position() != pytest.approx((100.0, 80.0, 10.0), abs=0.01)
        ev = wait_event(m, pvx.EventCode.MOVE_DONE)
        assert ev is not None and ev.ok, ev
        assert ev.type == 2 and ev.sub_type == 6
        assert time.monotonic() - started < 15
        assert m.position() == pytest.approx((100.0, 80.0, 10.0), abs=0.01)
        # Events of a move without waiting arrive on a library thread, the iterator hands
        # them to this one.
        assert threading.get_ident() not in library_threads


def test_refused_move_is_a_pvx_error_and_abort_ends_the_move(sim):
    with pvx.Machine() as m:
        m.clear_events()
        m.move_to(200.0, 150.0, 20.0, wait=False)
        with pytest.raises(pvx.PvxError) as refused:
            m.move_to(0.0, 0.0, 0.0, wait=True)
        assert refused.value.status == pvx.Status.MOTION_MOVING == 158
        assert refused.value.export == "PVX_MOTION_SET_POSITION_XYZ"
        assert refused.value.error_event is None
        assert refused.value.kind == pvx.ErrorKind.MOTION_MOVING
        assert refused.value.kind.text_en in str(refused.value)
        m.abort()
        ev = wait_event(m, pvx.EventCode.MOVE_DONE)
        assert ev is not None and ev.aborted and not ev.ok


def test_refused_inputs_name_the_export(sim):
    with pvx.Machine() as m:
        K = pvx.ErrorKind
        cases = [(lambda: m.jog(pvx.Axis.X, 5.0), "PVX_MOTION_JOG", K.JOG_REFUSED),
                 (lambda: m.set_resolution(0.0, 0.0004, 0.0004), "PVX_MOTION_SET_SCALE_RESOLUTION",
                  K.RESOLUTION_REFUSED),
                 (lambda: m.speed(3), "PVX_MOTION_GET_SPEED_EX", K.AXIS_CODE_INVALID),
                 (lambda: m.get_dio(99), "PVX_MOTION_GET_DIO", K.UNKNOWN),
                 (lambda: m.select_board(-1), "PVX_ILLUMINATION_SET_SELECTEDINDEX", None)]
        for call, export, kind in cases:
            with pytest.raises(pvx.PvxError) as e:
                call()
            assert (e.value.status, e.value.export) == (1, export)
            assert export in str(e.value)
            if kind is not None:
                assert e.value.kind == kind, (export, e.value.possible_kinds)
        # Two rows fit a refused selector: both are offered.
        assert pvx.ErrorKind.DIO_SELECTOR_INVALID in pvx.status_kinds("PVX_MOTION_GET_DIO", 1)


def test_lamps_reach_the_controller(sim):
    with pvx.Machine() as m:
        assert m.lamp_info().ring_counts == (1, 6, 1, 1)
        m.set_lamp(0, 0.5)
        # The level of lamp 0 in bytes 2-3 of the controller's lamp frame, before shutdown.
        assert sim.wait_line("ctl   2/2 lamp frame ["), "no lamp frame reached the controller"
        m.set_ring(3, 0.25)
        assert sim.wait_lines("ctl   2/2 lamp frame [", 2)
        with pytest.raises(ValueError):
            m.set_ring(7, 0.5)


def test_probe_touch(sim):
    with pvx.Machine() as m:
        m.setup_measure_point((10, 10, 10), (10, 10, -5), 20, 5, 1)
        data = m.measure(timeout_s=15)
        assert data.latched.z == pytest.approx(0.0, abs=0.5)
        assert (data.latched.x, data.latched.y) == pytest.approx((10, 10), abs=0.01)
        assert wait_event(m, pvx.EventCode.PROBE_HIT, timeout=1) is not None


def test_unplug_reports_its_error_identifier(sim):
    with pvx.Machine() as m:
        m.clear_events()
        sim.command("unplug")
        ev = wait_event(m, pvx.EventCode.ERROR)
        assert ev is not None
        assert ev.kind == pvx.ErrorKind.CONTROLLER_DISCONNECTED
        assert ev.kind.identifier == "PVX_ERR_CONTROLLER_DISCONNECTED"
        assert ev.kind.text_en and ev.kind.remedy
        assert ev.text == ev.kind.text  # the original Chinese text, decoded
        assert m.last_error is ev


def test_move_timeout_aborts_the_move(sim):
    with pvx.Machine() as m:
        # The controller falls silent once the move has started, so it never reports the end.
        silence = threading.Timer(0.05, sim.command, ["silent 1"])
        started = time.monotonic()
        silence.start()
        with pytest.raises(pvx.MoveTimeout):
            m.move_to(150.0, 150.0, 5.0, timeout_s=0.5)
        silence.join()
        assert time.monotonic() - started < 12
        sim.command("silent 0")


def test_shutdown_from_the_context_manager_after_an_exception(sim):
    with pytest.raises(ZeroDivisionError):
        with pvx.Machine() as m:
            m.move_to(5.0, 5.0, 1.0)
            m.clear_events()
            1 / 0
    # The shutdown's own event 56 still reached the machine.
    assert wait_event(m, pvx.EventCode.MOVE_DONE, timeout=1) is not None
    # The motion object is gone: the library answers 1.
    with pytest.raises(pvx.PvxError) as e:
        m.is_homed()
    assert e.value.status == 1
    with pvx.Machine(home=False) as again:  # and a new machine starts
        assert again.machine_info() == 3


def test_move_async_and_cancellation(sim):
    async def session(m):
        done = await m.move_to_async(30.0, 20.0, 2.0, timeout_s=15)
        assert done.ok
        task = asyncio.ensure_future(m.move_to_async(300.0, 200.0, 20.0))
        await asyncio.sleep(0.05)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task

    with pvx.Machine() as m:
        asyncio.run(session(m))
        assert m.position() != pytest.approx((300.0, 200.0, 20.0), abs=0.01)
        aborted = wait_event(m, pvx.EventCode.MOVE_DONE, timeout=2, pred=lambda ev: ev.aborted)
        assert aborted is not None


def test_every_export_is_covered(export_list):
    assert sorted(pvx._native.EXPORTS) == sorted(export_list)
    source = inspect.getsource(pvx.machine)
    called = set(re.findall(r'"(PVX_\w+)"', source))
    assert sorted(set(export_list) - called) == []
