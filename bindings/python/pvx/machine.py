"""The machine object over the 93 exports.

Thread rules. The exports may be called from any thread and may overlap; a second move while
one runs is refused (158, PvxError). Events arrive on the thread that raised them: the
caller's thread during start-up and homing, library threads otherwise. Callbacks given to
on_event() run there: they must be quick, must not wait for the machine (no waited move, no
shutdown wait) and should hand work to another thread; an exception they raise is printed and
dropped. events() and the *_async methods take events off those threads for you.
"""
import asyncio
import collections
import ctypes
import enum
import sys
import threading
import time
import traceback
from ctypes import byref, c_bool, c_char, c_double, c_int32, c_uint8

from . import _library, _native
from .errors import MoveTimeout, PvxError, kind_of


class Axis(enum.IntEnum):
    """Axis codes; .index is the axis index 1..4."""
    X = 1
    Y = 2
    Z = 4
    A = 8

    @property
    def index(self):
        return {1: 1, 2: 2, 4: 3, 8: 4}[int(self)]


class WaitMode(enum.IntEnum):
    WAIT = 1    # return when the move has settled (or failed, or timed out)
    NOWAIT = 2  # return once started; EventCode.MOVE_DONE reports the end


class LampMode(enum.IntEnum):
    WHOLE = 0
    RINGS = 1
    SECTORS = 2
    BOTH = 4


class EventCode(enum.IntEnum):
    FOOT_SWITCH = 0
    SAFETY_INPUT = 9
    MOVE_DONE = 56
    ERROR = 500
    HOME_QUERY = 501
    PROBE_HIT = 1001
    GLUE_DONE = 1002


class Status(enum.IntEnum):
    OK = 0
    FAILED = 1
    MOTION_MOVING = 158
    NOT_IMPLEMENTED = -1


class DioSelector(enum.IntEnum):
    """Selectors of get_dio / set_dio."""
    INPUT_BYTE_33 = 2
    INPUTS_34_35 = 3
    INPUT_BYTE_40 = 7
    INPUTS_36_37 = 258  # read; for set_dio: the controller's outputs
    CONTROLLER_OUTPUTS = 258


Position = collections.namedtuple("Position", "x y z")
Position.__doc__ = "X, Y, Z in mm."
MeasureData = collections.namedtuple("MeasureData", "latched hit")
MeasureData.__doc__ = "Probe touch: positions latched by the controller and read at the end (mm)."
LampInfo = collections.namedtuple("LampInfo", "protocol lamp_ids ring_counts sector_counts")

LAMP_COUNT = 4
LAMP_ROW = 192
LAMP_ARRAY_SIZE = LAMP_COUNT * LAMP_ROW
RING_LAMP = 1
TEXT_SIZE = 256


class Event:
    """One event from the library.

    code, type, sub_type: as the callback received them (code an EventCode where known);
    raw: the text bytes (GBK), text: decoded; kind: its ErrorKind (the catalogue's row);
    tripped: for SAFETY_INPUT, True when tripped; error: for MOVE_DONE after a move this
    binding started, the error event raised during that move (None: it completed);
    aborted: for that MOVE_DONE, True when abort() was called during the move;
    thread: the ident of the raising thread.
    """
    __slots__ = ("code", "type", "sub_type", "raw", "text", "kind", "tripped", "error",
                 "aborted", "thread", "time")

    def __init__(self, code, type_, sub_type, raw):
        try:
            self.code = EventCode(code)
        except ValueError:
            self.code = code
        self.type, self.sub_type, self.raw = type_, sub_type, raw
        self.text = raw.split(b"\0", 1)[0].decode("gbk", "replace")
        self.kind = kind_of(code, type_, sub_type,
                            raw[:1] if code == EventCode.SAFETY_INPUT else raw.split(b"\0", 1)[0])
        self.tripped = raw[:1] == b"\x01" if code == EventCode.SAFETY_INPUT else None
        self.error = None
        self.aborted = False
        self.thread = threading.get_ident()
        self.time = time.monotonic()

    @property
    def ok(self):
        """For MOVE_DONE: the move completed without error and was not aborted."""
        return self.error is None and not self.aborted

    def __repr__(self):
        extra = f" {self.kind.identifier} {self.text!r}" if self.code == EventCode.ERROR else ""
        if self.code == EventCode.MOVE_DONE:
            extra = " ok" if self.ok else f" failed ({self.error!r}, aborted={self.aborted})"
        return f"<Event {self.code!r}{extra}>"


class _PendingMove:
    """A move started without waiting, until its MOVE_DONE."""

    def __init__(self):
        self.done = threading.Event()
        self.event = None
        self.error = None
        self.aborted = False
        self.listeners = []  # called with the MOVE_DONE event, on the raising thread


_instance_lock = threading.Lock()
_instance = None  # the started Machine: events go to it


def _on_native_event(type_, sub_type, code, text, reply):
    # No exception may reach the library's thread.
    try:
        machine = _instance
        if machine is not None:
            machine._on_native_event(type_, sub_type, code, text, reply)
    except BaseException:
        traceback.print_exc(file=sys.stderr)
    return 0


# The library keeps the registered callback for the life of the process (a shutdown does not
# end it): one thunk that is never freed.
_CALLBACK = _native.EVENT_CALLBACK(_on_native_event)


def interface_version(library=None):
    """The interface version (major, minor): (1, 9). Needs no machine."""
    lib = _library.load(library)
    major, minor = c_int32(), c_int32()
    _check(lib, "PVX_GET_INTERFACE_VERSION", lib.PVX_GET_INTERFACE_VERSION(byref(major), byref(minor)))
    return major.value, minor.value


def _check(lib, name, status, error=None):
    if status != 0:
        raise PvxError(status, name, error)
    return status


def _doubles(values, size=None):
    values = list(values)
    arr = (c_double * (size or max(len(values), 1)))()
    arr[:len(values)] = values
    return arr


def _ints(values, size=None):
    values = list(values)
    arr = (c_int32 * (size or max(len(values), 1)))()
    arr[:len(values)] = values
    return arr


class Machine:
    """The machine, as a context manager:

        with pvx.Machine(home=True) as m:
            m.move_to(10, 20, 5)

    On enter: PVX_STARTUP, the callback, the motion start-up (with homing when home is
    True; on_home_query(event) may return False to skip it), then the lamps and the probe
    (lamps=False / probe=False leave them out). On exit, also after an exception: shutdown().
    One Machine per process (the library has one machine). The thread rules: see the module.
    """

    def __init__(self, home=True, offline=False, lamps=True, probe=True, library=None,
                 on_home_query=None, max_queued_events=10000):
        self.lib = _library.load(library)
        self._home, self._offline, self._lamps, self._probe = home, offline, lamps, probe
        self._on_home_query = on_home_query
        self._handlers = []
        self._lock = threading.Lock()  # guards the fields below
        self._queue = collections.deque(maxlen=max_queued_events)
        self._queued = threading.Condition(self._lock)
        self._last_error = None
        self._error_count = 0
        self._move = None
        self._started = False
        self._lamp_lock = threading.Lock()  # guards the lamp state below
        self._lamp_states = [1] * LAMP_ARRAY_SIZE
        self._lamp_levels = [0.0] * LAMP_ARRAY_SIZE
        self._ring_mode = LampMode.WHOLE

    # -- life cycle ---------------------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.shutdown()
        return False

    def start(self):
        """Creates the machine and starts motion (homing as asked), lamps and probe."""
        global _instance
        with _instance_lock:
            if _instance is not None:
                raise RuntimeError("one pvx.Machine per process")
            _instance = self
        try:
            self._call("PVX_STARTUP", None, self._offline)
            self._started = True
            self._call("PVX_SET_EVENT_CALLBACK", _CALLBACK)
            self._call("PVX_MOTION_STARTUP", self._home)
            if self._lamps:
                self._call("PVX_ILLUMINATION_STARTUP")
            if self._probe:
                self._call("PVX_TP_STARTUP")
        except BaseException:
            self.shutdown()
            raise

    def shutdown(self):
        """PVX_SHUTDOWM: lamps off, motion stopped, threads ended. A second call does
        nothing. Raises PvxError when a device's shutdown failed."""
        global _instance
        with _instance_lock:
            if _instance is not self:
                return
            try:
                if self._started:
                    self._started = False
                    self._call("PVX_SHUTDOWM")  # its event 56 still reaches this machine
            finally:
                _instance = None

    def machine_info(self):
        """The machine information value (3)."""
        return self._out("PVX_GET_MACHINE_INFO", c_int32)

    def interface_version(self):
        """(major, minor): (1, 9)."""
        major, minor = c_int32(), c_int32()
        self._call("PVX_GET_INTERFACE_VERSION", byref(major), byref(minor))
        return major.value, minor.value

    # -- events -------------------------------------------------------------------------

    def on_event(self, handler):
        """Registers handler(event), called on the raising thread (see the thread rules);
        returns it, so it serves as a decorator."""
        with self._lock:
            self._handlers.append(handler)
        return handler

    def remove_handler(self, handler):
        with self._lock:
            self._handlers.remove(handler)

    def events(self, timeout=1.0, codes=None):
        """Yields the events received since start (or since the last one taken), oldest
        first, on the caller's thread; ends when none arrives for timeout seconds. codes:
        only these event codes (the others are dropped). Thread-safe; each event is taken
        once. The queue keeps the newest max_queued_events."""
        while True:
            ev = self.next_event(timeout, codes)
            if ev is None:
                return
            yield ev

    def next_event(self, timeout=1.0, codes=None):
        """The next queued event (of the codes, if given), or None after timeout seconds."""
        deadline = time.monotonic() + timeout
        with self._queued:
            while True:
                while self._queue:
                    ev = self._queue.popleft()
                    if codes is None or ev.code in codes:
                        return ev
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._queued.wait(left)

    def clear_events(self):
        with self._lock:
            self._queue.clear()

    @property
    def last_error(self):
        """The last error event (500) received, or None."""
        return self._last_error

    def _on_native_event(self, type_, sub_type, code, text, reply):
        raw = ctypes.string_at(text, TEXT_SIZE) if text else b""
        ev = Event(code, type_, sub_type, raw)
        if code == EventCode.HOME_QUERY and self._on_home_query is not None and reply:
            if self._on_home_query(ev) is False:
                reply[0] = 3  # PVX_HOME_QUERY_CANCEL
        self._dispatch(ev)

    def _dispatch(self, ev):
        move = None
        with self._lock:
            if ev.code == EventCode.ERROR:
                self._last_error = ev
                self._error_count += 1
                if self._move is not None:
                    self._move.error = ev
            elif ev.code == EventCode.MOVE_DONE and self._move is not None:
                move, self._move = self._move, None
                ev.error, ev.aborted = move.error, move.aborted
                move.event = ev
            self._queue.append(ev)
            self._queued.notify_all()
            handlers = list(self._handlers)
        if move is not None:
            move.done.set()
            for listener in move.listeners:
                listener(ev)
        for handler in handlers:
            try:
                handler(ev)
            except Exception:
                traceback.print_exc(file=sys.stderr)

    # -- calls --------------------------------------------------------------------------

    def _call(self, name, *args):
        """Calls an export; PvxError for a status other than 0, with the last error event
        raised during the call."""
        with self._lock:
            before = self._error_count
        status = getattr(self.lib, name)(*args)
        if status != 0:
            with self._lock:
                error = self._last_error if self._error_count != before else None
            raise PvxError(status, name, error)
        return status

    def _status(self, name, *args):
        """Calls an export that does nothing or is not implemented; returns its status."""
        return getattr(self.lib, name)(*args)

    def _out(self, name, ctype, *args):
        value = ctype()
        self._call(name, *args, byref(value))
        return value.value

    # -- motion -------------------------------------------------------------------------

    def motion_supported(self):
        return self._out("PVX_MOTION_IS_SUPPORTED", c_int32) == 1

    def axis_supported(self, axis):
        """True for a valid axis code (1, 2, 4, 8)."""
        supported = c_int32()
        return self._status("PVX_MOTION_IS_SUPPORTED_EX", int(axis), byref(supported)) == 0

    def start_motion(self, home=True):
        """Starts the controller again after stop_motion() (homing as asked)."""
        self._call("PVX_MOTION_STARTUP", home)

    def stop_motion(self):
        """Stops and destroys the motion object (PVX_MOTION_SHUTDOWN)."""
        self._call("PVX_MOTION_SHUTDOWN")

    def is_homed(self):
        return self._out("PVX_MOTION_IS_HOMED", c_bool)

    def firmware_version(self):
        text = (c_char * 21)()
        self._call("PVX_MOTION_GET_FIREWAREVERION", text)
        return text.value.decode("gbk", "replace")

    def position(self):
        """Position(x, y, z) in mm from the latest status reply."""
        x, y, z, t = c_double(), c_double(), c_double(), c_double()
        self._call("PVX_MOTION_GET_POSITION_XYZ", 0, byref(x), byref(y), byref(z), byref(t))
        return Position(x.value, y.value, z.value)

    def move_time_ms(self):
        """ms from the last move's start frame to the end of its settling."""
        x, y, z, t = c_double(), c_double(), c_double(), c_double()
        self._call("PVX_MOTION_GET_POSITION_XYZ", 0, byref(x), byref(y), byref(z), byref(t))
        return t.value

    def axis_position(self, axis):
        """One axis's position in mm, as last read by position()."""
        value = c_double()
        self._call("PVX_MOTION_GET_POSITION_EX", int(axis), byref(value), None)
        return value.value

    def positions(self):
        """(measured, commanded): X, Y, Z, A in mm each."""
        enc, prf = (c_double * 5)(), (c_double * 5)()
        self._call("PVX_MOTION_GET_ENCPRF_MULTI", 0, enc, prf, 0)
        return tuple(enc[1:5]), tuple(prf[1:5])

    def encoder_counts(self):
        """Raw encoder counts (x, y, z)."""
        counts = (c_int32 * 3)()
        self._call("PVX_MOTION_GET_ENCODER_XYZ", counts)
        return tuple(counts)

    def probe_position(self):
        """The four positions latched at the last probe touch, mm: (x, y, z, a)."""
        v = [c_double() for _ in range(4)]
        self._call("PVX_MOTION_GET_POSITIONPROBE", 0, *(byref(x) for x in v))
        return tuple(x.value for x in v)

    def end_distance(self):
        """(distance_mm, settle_time_ms) of the last finished move, once; then (-100, -1)."""
        d, t = c_double(), c_int32()
        self._call("PVX_MOTION_GET_PTPDISTANCE", byref(d), byref(t))
        return d.value, t.value

    def axis_status(self):
        """The two axis status bytes (58, 59) of the last status reply get_dio parsed."""
        status = (c_int32 * 2)()
        self._call("PVX_MOTION_GET_AXISSTATUS", status)
        return tuple(status)

    def move_to(self, x_mm, y_mm, z_mm, wait=True, timeout_s=None, a_mm=None):
        """Moves X, Y, Z (and the fourth axis with a_mm) to a target in mm.

        wait=True: returns when the move has settled; PvxError (status 1, with the error
        event) when it failed or timed out in the library. With timeout_s, waits at most that
        long, then aborts the move and raises MoveTimeout. wait=False: returns once started;
        an Event MOVE_DONE (with .ok / .error) reports the end. PvxError status 158 while
        another move runs."""
        if wait and timeout_s is None:
            self._start_move(WaitMode.WAIT, x_mm, y_mm, z_mm, a_mm)
            return
        move = self._start_move(WaitMode.NOWAIT, x_mm, y_mm, z_mm, a_mm)
        if not wait:
            return
        if not move.done.wait(timeout_s):
            self.abort()
            move.done.wait(10.0)
            raise MoveTimeout(1, "PVX_MOTION_SET_POSITION_XYZ", move.error)
        if move.error is not None:
            raise PvxError(1, "PVX_MOTION_SET_POSITION_XYZ", move.error)

    def move_axis(self, axis, position_mm, wait=True):
        """Moves one axis; the others are commanded to their last read positions."""
        self._call("PVX_MOTION_SET_POSITION_EX", int(axis), position_mm,
                   WaitMode.WAIT if wait else WaitMode.NOWAIT, 0.0)

    def arc_through(self, x_mm, y_mm, z_mm):
        """Makes the next move_to an arc through this point."""
        self._call("PVX_MOTION_SET_CIRCLEINTERPOLATE", x_mm, y_mm, z_mm)

    def _start_move(self, mode, x, y, z, a):
        move = _PendingMove() if mode == WaitMode.NOWAIT else None
        with self._lock:
            if move is not None:
                if self._move is not None and not self._move.done.is_set():
                    raise PvxError(158, "PVX_MOTION_SET_POSITION_XYZ")
                self._move = move
            before = self._error_count
        if a is None:
            name, args = "PVX_MOTION_SET_POSITION_XYZ", (0, x, y, z, int(mode), 0.0)
        else:
            name, args = "PVX_MOTION_SET_POSITION_XYZA", (0, x, y, z, a, int(mode), 0.0)
        status = getattr(self.lib, name)(*args)
        if status != 0:
            with self._lock:
                if self._move is move:
                    self._move = None
                error = self._last_error if self._error_count != before else None
            raise PvxError(status, name, error)
        return move

    async def move_to_async(self, x_mm, y_mm, z_mm, timeout_s=None, a_mm=None):
        """The move as a coroutine: returns the MOVE_DONE event when the move completed;
        PvxError when it failed or was refused; cancelling the task aborts the move;
        MoveTimeout (move aborted) after timeout_s."""
        loop = asyncio.get_running_loop()
        future = loop.create_future()

        def done(ev):
            loop.call_soon_threadsafe(lambda: future.done() or future.set_result(ev))

        move = await loop.run_in_executor(
            None, lambda: self._start_move(WaitMode.NOWAIT, x_mm, y_mm, z_mm, a_mm))
        with self._lock:
            finished = move.event
            if finished is None:
                move.listeners.append(done)
        if finished is not None:
            future.set_result(finished)
        try:
            ev = await asyncio.wait_for(future, timeout_s)
        except asyncio.TimeoutError:
            await loop.run_in_executor(None, self.abort)
            raise MoveTimeout(1, "PVX_MOTION_SET_POSITION_XYZ", move.error) from None
        except asyncio.CancelledError:
            await asyncio.shield(loop.run_in_executor(None, self.abort))
            raise
        if ev.error is not None:
            raise PvxError(1, "PVX_MOTION_SET_POSITION_XYZ", ev.error)
        return ev

    async def wait_event_async(self, code, timeout_s=None):
        """The next event of this code that arrives after the call, awaited."""
        loop = asyncio.get_running_loop()
        future = loop.create_future()

        def handler(ev):
            if ev.code == code:
                loop.call_soon_threadsafe(lambda: future.done() or future.set_result(ev))

        self.on_event(handler)
        try:
            return await asyncio.wait_for(future, timeout_s)
        finally:
            self.remove_handler(handler)

    def abort(self):
        """Stops every axis and ends every waiting move, homing and glue run."""
        with self._lock:
            if self._move is not None:
                self._move.aborted = True
        self._call("PVX_MOTION_ABORT_MOTION")

    stop = abort

    def jog(self, axis, fraction):
        """Jogs one axis at a fraction -1..1 of its jog range until stop_jog()."""
        self._call("PVX_MOTION_JOG", int(axis), fraction)

    def stop_jog(self):
        self._call("PVX_MOTION_STOP_JOG")

    def jog_probe(self, axis, fraction):
        """Starts the probing jog toward the measure point (axis: Axis or index 1..4)."""
        index = axis.index if isinstance(axis, Axis) else int(axis)
        self._call("PVX_MOTION_JOG_PROBE", index, fraction)

    def zero_positions(self, zero=True):
        """Clears the controller's home flags, and with zero its positions too."""
        self._call("PVX_MOTION_ZERO_POS", zero)

    # speeds: mm/s with SPEEDTYPE 1, else controller units; accelerations mm/s^2
    def speed(self, axis):
        return self._out("PVX_MOTION_GET_SPEED_EX", c_double, int(axis))

    def axis_speed(self, axis):
        """The axis's own positioning speed (PVX_LX9MOTION_GET_SPEED_XYZ)."""
        return self._out("PVX_LX9MOTION_GET_SPEED_XYZ", c_double, int(axis))

    def set_speed(self, axis, speed):
        self._call("PVX_MOTION_SET_SPEED_EX", int(axis), speed)

    def set_move_speed(self, speed):
        """The speed of the X, Y, Z moves (or a fraction -1..0 of the configured one)."""
        self._call("PVX_MOTION_SET_SPEED_XYZ", speed)

    def acceleration(self, axis):
        return self._out("PVX_MOTION_GET_ACCELERATION_EX", c_double, int(axis))

    def set_acceleration(self, axis, mm_s2):
        self._call("PVX_MOTION_SET_ACCELERATION_EX", int(axis), mm_s2)

    def focus_speed(self):
        return self._out("PVX_MOTION_GET_FOCUSSPEED_XYZ", c_double)

    def set_focus_speed(self, speed):
        self._call("PVX_MOTION_SET_FOCUSSPEED_XYZ", speed)

    def resolution(self, axis=None):
        """mm per count: of one axis, or (x, y, z)."""
        if axis is not None:
            return self._out("PVX_MOTION_GET_SCALE_RESOLUTION_EX", c_double, int(axis))
        x, y, z = c_double(), c_double(), c_double()
        self._call("PVX_MOTION_GET_SCALE_RESOLUTION", byref(x), byref(y), byref(z))
        return x.value, y.value, z.value

    def set_resolution(self, x_mm, y_mm=None, z_mm=None, axis=None):
        """mm per count (1e-6..1): set_resolution(r, axis=Axis.X) or set_resolution(x, y, z)."""
        if axis is not None:
            self._call("PVX_MOTION_SET_SCALE_RESOLUTION_EX", int(axis), x_mm)
        else:
            self._call("PVX_MOTION_SET_SCALE_RESOLUTION", x_mm, y_mm, z_mm)

    # -- scan and light plate --------------------------------------------------------------

    def scan_start_point(self, x_mm, y_mm, z_mm):
        self._call("PVX_MOTION_DCC_PPStartPoint", _doubles([0.0, x_mm, y_mm, z_mm]))

    def scan_load(self, axis, values_mm, mode=100):
        """Loads a scan run: mode 100 a list of positions (up to 100), 101 one, 102 two."""
        values = list(values_mm)
        self._call("PVX_MOTION_DCC_SCAN_SET_DATA", int(axis), mode, len(values), _doubles(values))

    def scan_start(self):
        self._call("PVX_MOTION_DCC_SCAN_START")

    def scan_stop(self):
        self._call("PVX_MOTION_DCC_SCAN_STOP")

    def light_plate(self):
        """Runs the light-plate sequence of the scan function."""
        self._call("PVX_MOTION_DCC_FORLIGHT_PLATE")

    def origin_search_test(self, on):
        self._call("PVX_MOTION_FINDORIGINTEST", on)

    def collect_positions(self, on, value=0, word=0):
        """The controller's position collection on or off (command 1/30)."""
        self._call("PVX_MOTION_COLLECTPOS", on, value, word)

    # -- glue ------------------------------------------------------------------------------

    def glue_load(self, segments, arc_directions, points):
        """Loads a glue path: segment types (0 point, 1 line, 3 arc), arc directions, and
        the points (x, y, z, a) mm in segment order."""
        flat = [c for p in points for c in p]
        self._call("PVX_MOTION_GLUE_DISPENSER", _ints(segments), _ints(arc_directions),
                   _doubles(flat), len(segments))

    def glue_start(self, x_mm, y_mm, z_mm):
        """Starts the loaded glue path; EventCode.GLUE_DONE reports its end."""
        self._call("PVX_MOTION_GLUE_DISPENSERSTART", x_mm, y_mm, z_mm)

    def glue_points(self, point_types, points, delays, light_levels):
        """Loads trigger points (x, y, z mm), delays and two light levels (0..1) per point."""
        flat = [c for p in points for c in p]
        levels = [c for p in light_levels for c in p]
        self._call("PVX_MOTION_GLUE_PPSPNTS", _ints(point_types), _doubles(flat), None,
                   _ints(delays), _doubles(levels), len(point_types))

    # -- digital I/O, trigger light and jobs ---------------------------------------------

    def get_dio(self, selector):
        return self._out("PVX_MOTION_GET_DIO", c_int32, int(selector))

    def set_dio(self, selector, value):
        self._call("PVX_MOTION_SET_DIO", int(selector), value)

    def io_step(self, on):
        self._call("PVX_MOTION_IO_STEP", on)

    def send_frame(self, frame):
        """Sends one controller frame (bytes, at most 64 are read) unchanged."""
        data = (c_uint8 * max(len(frame), 1)).from_buffer_copy(bytes(frame) or b"\0")
        self._call("PVX_MOTION_IOPROGRAM_DATA", data, len(frame))

    def set_trigger_light(self, levels, setting1=0, setting2=0, setting3=0):
        """Loads the trigger-light table: levels is a list of 8 light levels per entry."""
        flat = [c for entry in levels for c in entry]
        self._call("PVX_MOTION_SET_TRIGGERLIGHT", len(levels), setting1, setting2, setting3,
                   _doubles(flat))

    def trigger_counts(self):
        """(counts[10], area) from the last trigger-count reply."""
        counts, area = (c_int32 * 10)(), c_int32()
        self._call("PVX_MOTION_TRIGGLECOUNT", counts, byref(area))
        return tuple(counts), area.value

    def start_plc_job(self, four, five, byte_value=0, word1=0, word2=0, value=0):
        self._call("PVX_MOTION_STARTPLCJOB", _ints(four, 4), _ints(five, 5), byte_value,
                   word1, word2, value)

    def send_bin_result(self, bin_number):
        self._call("PVX_MOTION_SENDBINRESULT", byref(c_int32(bin_number)))

    # -- lamps -----------------------------------------------------------------------------

    def start_lamps(self):
        self._call("PVX_ILLUMINATION_STARTUP")

    def stop_lamps(self):
        self._call("PVX_ILLUMINATION_SHUTDOWN")

    def lamps_supported(self):
        return self._out("PVX_ILLUMINATION_IS_SUPPORTED", c_int32) == 1

    def lamp_count(self):
        return self._out("PVX_ILLUMINATION_GET_LAMP_COUNT", c_int32)

    def lamp_info(self):
        protocol, count = c_int32(), c_int32()
        entries = (_native.LampEntry * LAMP_COUNT)()
        rings, sectors = (c_int32 * 4)(), (c_int32 * 4)()
        self._call("PVX_ILLUMINATION_GET_LAMP_INFO", byref(protocol), byref(count), entries,
                   rings, sectors, None, None, None)
        return LampInfo(protocol.value, tuple(e.lampId for e in entries[:count.value]),
                        tuple(rings), tuple(sectors))

    def set_lamps(self, entries, states, intensities):
        """Full lamp arrays: entries [(lamp_id, LampMode)], states and intensities of
        4 x 192 elements (element = ring * 16 + sector; state 0 lit; intensity 0..1). The
        controller's board takes all four lamps, the ring lamp's mode from entries[1]: pass
        the four entries (set_lamp and set_ring do)."""
        if len(states) != LAMP_ARRAY_SIZE or len(intensities) != LAMP_ARRAY_SIZE:
            raise ValueError(f"lamp arrays need {LAMP_ARRAY_SIZE} elements")
        arr = (_native.LampEntry * len(entries))(*[_native.LampEntry(i, int(m)) for i, m in entries])
        self._call("PVX_ILLUMINATION_SET_LAMP_STATE_ALL", 0, len(entries), arr,
                   _ints(states), _doubles(intensities), False)

    def set_lamp(self, lamp_id, intensity):
        """Lights one whole lamp (0..3) at an intensity 0..1 (0 switches it off); the other
        lamps keep what they were set to."""
        if not 0 <= lamp_id < LAMP_COUNT:
            raise ValueError("lamp_id must be 0..3")
        with self._lamp_lock:
            row = range(lamp_id * LAMP_ROW, (lamp_id + 1) * LAMP_ROW)
            for i in row:
                self._lamp_states[i], self._lamp_levels[i] = int(intensity <= 0), intensity
            if lamp_id == RING_LAMP:
                self._ring_mode = LampMode.WHOLE
            self._send_lamps()

    def set_ring(self, ring, intensity):
        """Lights one ring (1..6) of the ring lamp at an intensity 0..1 (0: dark); the other
        rings and lamps keep what they were set to."""
        if not 1 <= ring <= 6:
            raise ValueError("ring must be 1..6")
        with self._lamp_lock:
            if self._ring_mode != LampMode.RINGS:
                for i in range(RING_LAMP * LAMP_ROW, (RING_LAMP + 1) * LAMP_ROW):
                    self._lamp_states[i], self._lamp_levels[i] = 1, 0.0
                self._ring_mode = LampMode.RINGS
            for sector in range(0, 9):
                i = RING_LAMP * LAMP_ROW + ring * 16 + sector
                self._lamp_states[i], self._lamp_levels[i] = int(intensity <= 0), intensity
            self._send_lamps()

    def lamps_off(self):
        with self._lamp_lock:
            self._lamp_states[:] = [1] * LAMP_ARRAY_SIZE
            self._lamp_levels[:] = [0.0] * LAMP_ARRAY_SIZE
            self._ring_mode = LampMode.WHOLE
            self._send_lamps()

    def _send_lamps(self):
        # The controller's lamp frame carries all four lamps and takes the ring lamp's mode
        # from the second entry: every call sends the whole state.
        entries = [(i, self._ring_mode if i == RING_LAMP else LampMode.WHOLE)
                   for i in range(LAMP_COUNT)]
        self.set_lamps(entries, self._lamp_states, self._lamp_levels)

    def select_board(self, index):
        """Selects the lamp board of the lamp frames and the network digital I/O."""
        self._call("PVX_ILLUMINATION_SET_SELECTEDINDEX", index)

    def test_light(self, on):
        self._call("PVX_ILLUMINATION_TESTLIGHT", on)

    # -- probe -----------------------------------------------------------------------------

    def start_probe(self):
        self._call("PVX_TP_STARTUP")

    def setup_measure_point(self, start_mm, target_mm, approach_speed, touch_speed,
                            retract_mm):
        """Stores the measure point: start and target (x, y, z) mm, speeds as SPEEDTYPE
        says, retract distance mm."""
        self._call("PVX_TP_SETUPMEASUREPOINT", *start_mm, *target_mm, approach_speed,
                   touch_speed, retract_mm)

    def measure(self, wait=True, timeout_s=15.0):
        """Approaches the start point (waited), then probes toward the target. With wait,
        returns MeasureData after the touch (EventCode.PROBE_HIT) or raises TimeoutError."""
        done = threading.Event()
        handler = self.on_event(lambda ev: ev.code == EventCode.PROBE_HIT and done.set())
        try:
            self._call("PVX_TP_DOMEASURE", False)
            if not wait:
                return None
            if not done.wait(timeout_s):
                raise TimeoutError(f"no probe touch within {timeout_s} s")
        finally:
            self.remove_handler(handler)
        return self.measure_data()

    def measure_data(self):
        v = [c_double() for _ in range(6)]
        self._call("PVX_TP_GETMEASUREDATA", *(byref(x) for x in v))
        vals = [x.value for x in v]
        return MeasureData(Position(*vals[:3]), Position(*vals[3:]))

    def set_manual_touch(self, distance_mm):
        self._call("PVX_TP_SETMANUALTOUCHDATA", distance_mm)

    # -- exports kept for the interface: they do nothing or are not implemented; each
    # returns its status and raises nothing ----------------------------------------------

    def legacy_calls(self):
        """Calls each export that does nothing or is not implemented once, with null or
        zero arguments; returns {name: status}."""
        calls = {
            "PVX_MOTION_STARTUP_EX": (0, False),
            "PVX_MOTION_GET_ACCELERATION_R": (None,),
            "PVX_MOTION_GET_ACCELERATION_XYZ": (None, None, None),
            "PVX_MOTION_GET_DEADBAND": (None, None, None, None),
            "PVX_MOTION_GET_POSITION_R": (0, None, None),
            "PVX_MOTION_GET_REFRESH_DEADBAND": (None,),
            "PVX_MOTION_GET_SPEED_R": (None,),
            "PVX_MOTION_SET_ACCELERATION_R": (0.0,),
            "PVX_MOTION_SET_ACCELERATION_XYZ": (0.0, 0.0, 0.0),
            "PVX_MOTION_SET_PLAN_SCAN": (None, None, None, None),
            "PVX_MOTION_SET_POSITION_R": (0, 0.0, 0, False),
            "PVX_MOTION_SET_POSITION_XYZ_CACHE": (0, 0, 0, None),
            "PVX_MOTION_SET_SPEED_R": (0.0,),
            "PVX_ILLUMINATION_GET_LAMP_STATE": (0, None, None, None, None),
            "PVX_ILLUMINATION_GET_LAMP_STATE_ALL": (0, 0, None, None, None),
            "PVX_ILLUMINATION_SET_LAMP_STATE": (0, None, None, 0, 0.0, False),
            "PVX_TP_SHUTDOWN": (),
            "PVX_TP_ENABLE": (False,),
            "PVX_TP_GETACTIVEPROBE": (None,),
            "PVX_TP_GETTIPOFFSET": (None, None, None),
            "PVX_TP_ISMEASURING": (None,),
            "PVX_TP_SETACTIVEPROBE": (0,),
            "PVX_TP_SETTIPOFFSET": (0.0, 0.0, 0.0),
        }
        return {name: self._status(name, *args) for name, args in calls.items()}
