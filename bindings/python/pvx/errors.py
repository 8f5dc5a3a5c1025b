"""Error kinds (the error catalogue) and the exception of the failed exports."""
import enum

from . import _errors

_ID, _NUMBER, _KIND, _CODE, _TYPE, _SUBTYPE, _STATE, _STATUS, _GBK, _MATCH, _ZH, _EN, _REMEDY, \
    _EXPORTS = range(14)


class ErrorKind(enum.IntEnum):
    """One row of the error catalogue: an event the library raises or a status an export
    answers. Each member has .identifier (the stable name, e.g.
    "PVX_ERR_CONTROLLER_DISCONNECTED"), .text (the Chinese original), .text_en and .remedy.
    UNKNOWN stands for no row."""

    _ignore_ = "row"
    UNKNOWN = 0
    for row in _errors.ROWS:
        locals()[row[0][len("PVX_ERR_"):]] = row[1]

    @property
    def identifier(self):
        return "PVX_ERR_" + self.name

    @property
    def text(self):
        return _ROW[self][_ZH] if self in _ROW else ""

    @property
    def text_en(self):
        return _ROW[self][_EN] if self in _ROW else "Unknown error"

    @property
    def remedy(self):
        return _ROW[self][_REMEDY] if self in _ROW else "Read the motion log and the debug trace."


_ROW = {ErrorKind(row[_NUMBER]): row for row in _errors.ROWS}


def _matches(row, text):
    if row[_MATCH] == "exact":
        return text == row[_GBK]
    if row[_MATCH] == "suffix":
        return len(text) > len(row[_GBK]) and text.endswith(row[_GBK])
    if row[_MATCH] == "state":
        return text[:1] == bytes([row[_STATE]])
    return True


def kind_of(code, type_, sub_type, text):
    """The kind of an event: the first event row with its code, type and subType whose text
    rule holds (text: the GBK bytes up to the NUL; for event 9 the state byte)."""
    for row in _errors.ROWS:
        if row[_KIND] == "event" and (row[_CODE], row[_TYPE], row[_SUBTYPE]) == \
                (code, type_, sub_type) and _matches(row, text):
            return ErrorKind(row[_NUMBER])
    return ErrorKind.UNKNOWN


def status_kinds(export, status):
    """The status rows an export's status may stand for: those naming the export, else the
    rows of that status that name no export (1: not started, 158, -1)."""
    rows = [r for r in _errors.ROWS if r[_KIND] == "status" and r[_STATUS] == status]
    named = [ErrorKind(r[_NUMBER]) for r in rows if export in r[_EXPORTS]]
    return named or [ErrorKind(r[_NUMBER]) for r in rows if not r[_EXPORTS]]


class PvxError(Exception):
    """An export answered a status other than 0.

    status:         1 failed or refused, 158 refused while another move runs, -1 not implemented
    export:         the export's name, e.g. "PVX_MOTION_SET_POSITION_XYZ"
    error_event:    the last error event (code 500) raised during the call, or None
    kind:           error_event's ErrorKind; without one, the status's row when only one fits
                    (ErrorKind.UNKNOWN when several do)
    possible_kinds: the status rows the status may stand for
    """

    def __init__(self, status, export, error_event=None):
        self.status = status
        self.export = export
        self.error_event = error_event
        self.possible_kinds = status_kinds(export, status)
        if error_event is not None:
            self.kind = error_event.kind
        elif len(self.possible_kinds) == 1:
            self.kind = self.possible_kinds[0]
        else:
            self.kind = ErrorKind.UNKNOWN
        text = f"{export} returned {status}"
        if self.kind != ErrorKind.UNKNOWN:
            text += f": {self.kind.identifier}: {self.kind.text_en}"
        elif self.possible_kinds:
            text += ": " + " or ".join(k.identifier for k in self.possible_kinds)
        if error_event is not None:
            text += f" ({error_event.text})"
        super().__init__(text)


class MoveTimeout(PvxError):
    """A waited move did not end within its time limit; the move was aborted."""
