"""Error kinds and the exception of the failed exports."""
import enum

from . import _errors


class ErrorKind(enum.IntEnum):
    """What an error event (500) means. Each member has .identifier (the stable name, e.g.
    "PVX_ERR_CONTROLLER_DISCONNECTED"), .text (the Chinese original), .text_en and .remedy.
    UNKNOWN stands for a text of no known kind."""

    _ignore_ = "row"
    UNKNOWN = 0
    for row in _errors.ROWS:
        locals()[row[0][len("PVX_ERR_"):]] = row[1]

    @property
    def identifier(self):
        return "PVX_ERR_" + self.name

    @property
    def text(self):
        return _ROW[self][3] if self in _ROW else ""

    @property
    def text_en(self):
        return _ROW[self][4] if self in _ROW else "Unknown error."

    @property
    def remedy(self):
        return _ROW[self][5] if self in _ROW else "Read the motion log and the debug trace."


_ROW = {ErrorKind(row[1]): row for row in _errors.ROWS}


def kind_of(text):
    """The kind of an event-500 text (GBK bytes): the row whose text it equals, else the
    longest row text it contains (texts with a port number or axis list around them)."""
    best = None
    for row in _errors.ROWS:
        if text == row[2]:
            return ErrorKind(row[1])
        if row[2] in text and (best is None or len(row[2]) > len(best[2])):
            best = row
    return ErrorKind(best[1]) if best else ErrorKind.UNKNOWN


class PvxError(Exception):
    """An export answered a status other than 0.

    status:      1 failed or refused, 158 refused while another move runs, -1 not implemented
    export:      the export's name, e.g. "PVX_MOTION_SET_POSITION_XYZ"
    error_event: the last error event (code 500) raised during the call, or None
    kind:        error_event's ErrorKind, or None
    """

    def __init__(self, status, export, error_event=None):
        self.status = status
        self.export = export
        self.error_event = error_event
        self.kind = error_event.kind if error_event is not None else None
        text = f"{export} returned {status}"
        if status == 158:
            text += " (another move is under way)"
        if error_event is not None:
            text += f": {self.kind.identifier}: {self.kind.text_en} ({error_event.text})"
        super().__init__(text)


class MoveTimeout(PvxError):
    """A waited move did not end within its time limit; the move was aborted."""
