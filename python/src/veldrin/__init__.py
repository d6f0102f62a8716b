# SPDX-License-Identifier: GPL-2.0-or-later
"""Reads the script metadata of GBX map files with libveldrin.

    >>> import veldrin
    >>> m = veldrin.read("A.Map.Gbx")
    >>> m["MapName"].value
    "Côte d'Azur — 山の道"

read() opens one map (a path, bytes or a binary file) and gives a Map, or raises MapError with the
map's one fixed message; read_many() reads a collection on every processor, in order; walk() names
the maps under a folder as `veldrin -r` does. Results are plain Python objects: they can be pickled,
sent to other processes and compared. The values and to_dict() are those of `veldrin --json`.
"""
from __future__ import annotations

import errno
import os
import struct
from typing import Any, BinaryIO, Iterable, Iterator, List, Optional, Tuple, Union

from . import _veldrin

__all__ = [
    "Map", "MapError", "MapNotFoundError", "Variable", "read", "read_many", "walk",
    "__version__", "library_version",
]

__version__: str = _veldrin.VERSION
"""The version of this package: that of the libveldrin it was built with."""

library_version: str = _veldrin.library_version()
"""The version of the libveldrin in use (the Debian package links the system's shared library)."""

# Outcome codes, as veldrin.h numbers them; MapError.code is one of them.
FILE_NOT_FOUND: int = _veldrin.FILE_NOT_FOUND
CANNOT_OPEN: int = _veldrin.CANNOT_OPEN
INVALID_FORMAT: int = _veldrin.INVALID_FORMAT
UNCOMPRESSED: int = _veldrin.UNCOMPRESSED
READ_ERROR: int = _veldrin.READ_ERROR
OUT_OF_MEMORY: int = _veldrin.OUT_OF_MEMORY
DECOMPRESS_FAILED: int = _veldrin.DECOMPRESS_FAILED
CHUNK_NOT_FOUND: int = _veldrin.CHUNK_NOT_FOUND
UNEXPECTED_CLASS_ID: int = _veldrin.UNEXPECTED_CLASS_ID
UNSUPPORTED_VERSION: int = _veldrin.UNSUPPORTED_VERSION
NO_METADATA: int = _veldrin.NO_METADATA

Source = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", bytearray, memoryview, BinaryIO]


def _json_path(path: Union[str, bytes, None]) -> str:
    """The path as `veldrin --json` writes it: its bytes, ill-formed UTF-8 replaced."""
    if path is None:
        return ""
    return _veldrin.decode(os.fsencode(path))


class MapError(Exception):
    """A map that could not be listed: its outcome code, its fixed message, its path and notices.

    read() raises it; read_many() yields it in the map's place. str() gives "PATH: MESSAGE", as the
    command line's line for one of several maps, or the message alone for a map without a path.
    """

    def __init__(self, code: int, message: str, path: Union[str, bytes, None] = None,
                 notices: Optional[List[str]] = None) -> None:
        super().__init__(code, message, path, list(notices or ()))
        self.code: int = code
        self.message: str = message
        self.path: Union[str, bytes, None] = path
        self.notices: List[str] = list(notices or ())

    def __str__(self) -> str:
        if self.path is None:
            return self.message
        return f"{_json_path(self.path)}: {self.message}"

    def __repr__(self) -> str:
        return f"{type(self).__name__}(code={self.code!r}, message={self.message!r}, path={self.path!r})"

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.code, self.message, self.path, self.notices))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, MapError):
            return NotImplemented
        return (self.code, self.message, self.path, self.notices) == (other.code, other.message, other.path, other.notices)

    def __hash__(self) -> int:
        return hash((self.code, self.message, self.path))

    def to_dict(self) -> dict:
        """The object `veldrin --json` writes for this map: path, notices (when any), error."""
        result: dict = {"path": _json_path(self.path)}
        if self.notices:
            result["notices"] = list(self.notices)
        result["error"] = self.message
        return result


class MapNotFoundError(MapError, FileNotFoundError):
    """MapError for a path where nothing exists ("File not found."); also a FileNotFoundError."""

    def __init__(self, code: int, message: str, path: Union[str, bytes, None] = None,
                 notices: Optional[List[str]] = None) -> None:
        FileNotFoundError.__init__(self, errno.ENOENT, message, path)
        self.code = code
        self.message = message
        self.path = path
        self.notices = list(notices or ())

    __str__ = MapError.__str__
    __hash__ = MapError.__hash__


def _json_real(value: float) -> Union[float, str]:
    if value != value:
        return "NaN"
    if value in (float("inf"), float("-inf")):
        return "Infinity" if value > 0 else "-Infinity"
    return value


def _json_value(type_word: Optional[str], value: Any) -> Any:
    """A value as the JSON gives it: reals as numbers or the strings NaN, Infinity, -Infinity."""
    if type_word == "Real":
        return _json_real(value)
    if type_word in ("Vec2", "Vec3"):
        return [_json_real(item) for item in value]
    if type_word in ("Int2", "Int3"):
        return list(value)
    return value


def _stored_form(type_word: Optional[str], value: Any) -> Any:
    """The stored form of a value that gives it back: bits of reals, UTF-8 bytes of texts."""
    if type_word == "Real":
        return struct.unpack("<I", struct.pack("<f", value))[0]
    if type_word in ("Vec2", "Vec3"):
        return tuple(struct.unpack("<I", struct.pack("<f", item))[0] for item in value)
    if type_word == "Text":
        return value.encode("utf-8")
    if type_word == "Boolean":
        return int(value)
    return value


class Variable(_veldrin.VariableBase):
    """One script variable of a map, as the typed walk gives it.

    name       the name as str (ill-formed UTF-8 replaced by U+FFFD, as the JSON writes it)
    type       the type word: Void, Boolean, Integer, Real, Class, Text, Enum, Array, ParamArray,
               Vec2, Vec3, Int3, Iso4, Ident, Int2, or Unknown (then code tells the stored code)
    code       the stored type code
    value      None (Void), bool, int, float (Real: the float of the shortest decimal that reads
               back as the same float32), str (Text), tuples (Vec2, Vec3, Int2, Int3), or for an
               Array a list: its values when keys are Void, else (key, value) tuples; the count
               (an int) for Void keys and Void values. None where the walk stops.
    stopped    True for the variable where the walk stops (a type without a value form, or an
               array whose keys or values have none); it is the last one.
    key_type, value_type, key_code, value_code, count: an array's types and element count.
    raw_name, raw: the name's stored bytes, and the value as stored (see raw).
    """

    __slots__ = ()

    name: str
    type: str
    code: int
    value: Any
    stopped: bool
    key_type: Optional[str]
    value_type: Optional[str]
    key_code: Optional[int]
    value_code: Optional[int]
    count: Optional[int]

    @property
    def raw_name(self) -> bytes:
        """The name's bytes as stored, zero bytes and ill-formed UTF-8 included."""
        if self._raw_name is not None:
            return self._raw_name
        return self.name.encode("utf-8")

    @property
    def raw(self) -> Any:
        """The value as stored: bytes for a Text, the 32 bits (int) of a Real and a Boolean, tuples of
        bits for Vec2 and Vec3, the integers as they are; for an array a list of these (pairs for
        keys). A NaN's payload and sign, and a text's ill-formed bytes, are kept here."""
        if self._raw is not None:
            return self._raw
        if self.value is None or self.type != "Array":
            return _stored_form(self.type, self.value)
        if self.key_type == "Void" and self.value_type == "Void":
            return self.value
        if self.key_type == "Void":
            return [_stored_form(self.value_type, item) for item in self.value]
        return [(_stored_form(self.key_type, key), _stored_form(self.value_type, item)) for key, item in self.value]

    def _fields(self) -> Tuple[Any, ...]:
        return (self.name, self.type, self.code, self.value, self.stopped, self.key_type, self.value_type,
                self.key_code, self.value_code, self.count, self._raw_name, self._raw)

    def __reduce__(self) -> Tuple[Any, ...]:
        return (Variable, self._fields())

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Variable):
            return NotImplemented
        mine = (self.raw_name, self.code, self.stopped, self.key_code, self.value_code, self.count, self.raw)
        theirs = (other.raw_name, other.code, other.stopped, other.key_code, other.value_code, other.count, other.raw)
        return mine == theirs

    def __hash__(self) -> int:
        return hash((self.raw_name, self.code))

    def __repr__(self) -> str:
        stop = ", stopped=True" if self.stopped else ""
        return f"Variable(name={self.name!r}, type={self.type!r}, value={self.value!r}{stop})"

    def to_dict(self) -> dict:
        """The variable's object in the JSON of `veldrin --json`."""
        result: dict = {"name": self.name, "type": self.type}
        if self.type == "Unknown":
            result["code"] = self.code
        if self.type == "Array":
            result["keyType"] = self.key_type
            if self.key_type == "Unknown":
                result["keyCode"] = self.key_code
            result["valueType"] = self.value_type
            if self.value_type == "Unknown":
                result["valueCode"] = self.value_code
            if self.count is not None:
                result["count"] = self.count
            if self.value is not None and not (self.key_type == "Void" and self.value_type == "Void"):
                if self.key_type == "Void":
                    result["value"] = [_json_value(self.value_type, item) for item in self.value]
                else:
                    result["value"] = [[_json_value(self.key_type, key), _json_value(self.value_type, item)]
                                       for key, item in self.value]
        elif self.type != "Void" and not self.stopped:
            result["value"] = _json_value(self.type, self.value)
        return result


class Map:
    """A map that was listed: its variables in stored order, with the facts of its reading.

    path       the path as given (str or bytes), a file object's name, or None for bytes
    notices    messages that came with it, such as "Unexpected script class ID."
    count      the number of variables the map declares
    complete   False when the walk stopped at a type without a value form
    variables  the variables read (list of Variable); the last is stopped when complete is False
    listing    the text `veldrin MAP` prints for it (str, with its final line feed)

    m["Name"] is the first variable of that name (KeyError without one); iter(m) and len(m) go over
    the variables read.
    """

    __slots__ = ("path", "notices", "count", "complete", "variables", "listing", "_index")

    def __init__(self, path: Union[str, bytes, None], notices: List[str], count: int, complete: bool,
                 variables: List[Variable], listing: str) -> None:
        self.path = path
        self.notices = notices
        self.count = count
        self.complete = complete
        self.variables = variables
        self.listing = listing
        self._index: Optional[dict] = None

    def _lookup(self) -> dict:
        if self._index is None:
            index: dict = {}
            for variable in self.variables:
                index.setdefault(variable.name, variable)
                index.setdefault(variable.raw_name, variable)
            self._index = index
        return self._index

    def __getitem__(self, name: Union[str, bytes]) -> Variable:
        """The first variable whose name (str) or stored name (bytes) this is."""
        try:
            return self._lookup()[name]
        except KeyError:
            raise KeyError(name) from None

    def get(self, name: Union[str, bytes], default: Any = None) -> Any:
        return self._lookup().get(name, default)

    def __contains__(self, name: object) -> bool:
        return name in self._lookup()

    def __iter__(self) -> Iterator[Variable]:
        return iter(self.variables)

    def __len__(self) -> int:
        return len(self.variables)

    def _fields(self) -> Tuple[Any, ...]:
        return (self.path, self.notices, self.count, self.complete, self.variables, self.listing)

    def __reduce__(self) -> Tuple[Any, ...]:
        return (Map, self._fields())

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Map):
            return NotImplemented
        return self._fields() == other._fields()

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        state = "complete" if self.complete else "stopped"
        return f"<veldrin.Map path={self.path!r} count={self.count} {state}>"

    def to_dict(self) -> dict:
        """The object `veldrin --json` writes for this map, as Python values: path, notices (when
        any), count, complete, variables. Reals are floats; NaN and the infinities the strings "NaN",
        "Infinity" and "-Infinity", as in the JSON."""
        result: dict = {"path": _json_path(self.path)}
        if self.notices:
            result["notices"] = list(self.notices)
        result["count"] = self.count
        result["complete"] = self.complete
        result["variables"] = [variable.to_dict() for variable in self.variables]
        return result


_veldrin.register(Variable, Map, MapError, MapNotFoundError)

_PATH, _MEMORY, _DESCRIPTOR = 0, 1, 2


def _file_name(file: Any) -> Union[str, bytes, None]:
    name = getattr(file, "name", None)
    return name if isinstance(name, (str, bytes)) else None


def _prepare_file(file: Any) -> tuple:
    """A binary file object: its descriptor from where the object stands, else what read() gives."""
    try:
        descriptor = file.fileno()
    except (AttributeError, OSError, ValueError):  # io.UnsupportedOperation is both
        descriptor = None
    if not isinstance(descriptor, int):
        data = file.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError(f"read() of {type(file).__name__} gave {type(data).__name__}, not bytes")
        return (_MEMORY, bytes(data), _file_name(file), None)
    if not file.seekable():
        return (_DESCRIPTOR, descriptor, _file_name(file), None)
    # A buffered object may have read ahead of its position: the descriptor starts where the object
    # stands, and the object goes on from where the library stopped.
    os.lseek(descriptor, file.tell(), os.SEEK_SET)

    def after() -> None:
        position = os.lseek(descriptor, 0, os.SEEK_CUR)
        file.seek(0, os.SEEK_END)  # drops what the object had read ahead
        file.seek(position)

    return (_DESCRIPTOR, descriptor, _file_name(file), after)


def _prepare(source: Any) -> tuple:
    """The source as the extension takes it: (kind, payload, path, after)."""
    if isinstance(source, bytes):
        return (_MEMORY, source, None, None)
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        encoded = os.fsencode(path)
        if b"\0" in encoded:
            raise ValueError("embedded null byte")  # as open() says; the path would end there
        return (_PATH, encoded, path, None)
    try:
        view = memoryview(source)
    except TypeError:
        view = None
    if view is not None:
        with view:
            return (_MEMORY, view.tobytes(), None, None)  # a copy: the object may change while it is read
    if hasattr(source, "read"):
        return _prepare_file(source)
    raise TypeError(f"a map is read from a path, bytes or a binary file, not {type(source).__name__}")


def _limit(body_limit: Optional[int]) -> Optional[int]:
    if body_limit is None:
        return None
    body_limit = int(body_limit)
    if body_limit < 0:
        raise ValueError("body_limit must not be negative")
    return body_limit


def read(source: Source, *, body_limit: Optional[int] = None) -> Map:
    """Reads one map and gives its Map.

    source is a path (str or os.PathLike), the map's bytes (bytes, or any bytes-like object such as
    bytearray, memoryview or mmap, which is copied first), or a binary file object: read through its
    descriptor from where it stands when it has one (a regular file is then left where the reading
    stopped), else through its read(). Bytes are always a map, never a path: a path held as bytes is
    given as os.fsdecode(path).

    body_limit: a map whose decompressed body is larger is "Out of memory." before anything is
    allocated (for a server that takes uploads); None for no limit.

    Raises MapError for a map that cannot be listed, with its code and fixed message (a missing path
    raises MapNotFoundError, which is also a FileNotFoundError), TypeError for a source of another
    kind, ValueError for a path with a zero byte or a negative body_limit. The GIL is released while
    the map is read, decompressed and located.
    """
    return _veldrin.read(_prepare(source), _limit(body_limit))


def _processors() -> int:
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def read_many(sources: Iterable[Source], *, jobs: Optional[int] = None,
              body_limit: Optional[int] = None) -> Iterator[Union[Map, MapError]]:
    """Reads maps on `jobs` threads (default: one per processor this process may use) and yields, in
    the order of sources, a Map for each map listed and a MapError instance (not raised) for each
    one that could not be, so that no map stops the others.

    sources is any iterable of what read() takes, such as walk(folder); it is consumed as the work
    goes, never more than a few maps per job ahead of the loop, and so is memory. Breaking out of
    the loop (or close()) starts no further map. An exception of the sources themselves (a generator
    that raises, a TypeError for a source of another kind) is raised at its place, and ends the
    iteration.
    """
    if isinstance(sources, (str, bytes, bytearray, memoryview, os.PathLike)):
        raise TypeError("read_many takes an iterable of sources, not one; for a folder: read_many(walk(folder))")
    jobs = _processors() if jobs is None else int(jobs)
    if jobs < 1:
        raise ValueError("jobs must be at least 1")
    return _veldrin.read_many(map(_prepare, sources), jobs, _limit(body_limit))


def _is_map_name(name: str) -> bool:
    return os.fsencode(name)[-4:].lower() == b".gbx"


def walk(folder: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]) -> Iterator[str]:
    """The paths that `veldrin -r FOLDER` reads, in its order: depth first, each folder's entries in
    byte order of their names, files whose names end in ".gbx" in any case; links to folders are not
    followed (a link to a file is taken). A folder that cannot be read is yielded itself, so that
    reading it gives "Could not open input file." as the command line does; a folder that is not
    one (a file, a missing path) is yielded as it is. Paths are str (os.fsdecode of the bytes, so
    any name comes back whole with os.fsencode), ready for read(); an entry is joined to its folder
    with "/" (none after a folder that ends in one).
    """
    top = os.fsdecode(os.fspath(folder))
    if not os.path.isdir(top):
        yield top
        return
    stack = [_Folder(top)]
    while stack:
        level = stack[-1]
        if level.entries is None:
            yield level.path
            stack.pop()
            continue
        if level.next == len(level.entries):
            stack.pop()
            continue
        name, is_link, is_folder = level.entries[level.next]
        level.next += 1
        path = level.join(name)
        if is_folder:
            stack.append(_Folder(path))
        elif _is_map_name(name) and not (is_link and os.path.isdir(path)):
            yield path


class _Folder:
    """A folder on walk()'s way down: its entries sorted by the bytes of their names, or None when
    it cannot be read whole."""

    __slots__ = ("path", "entries", "next", "_prefix")

    def __init__(self, path: str) -> None:
        self.path = path
        self.next = 0
        self._prefix = path if path.endswith("/") else path + "/"
        try:
            with os.scandir(path) as scan:
                entries = [(entry.name, *_kind(entry)) for entry in scan]
        except OSError:
            self.entries = None
            return
        entries.sort(key=lambda entry: os.fsencode(entry[0]))
        self.entries = entries

    def join(self, name: str) -> str:
        return self._prefix + name


def _kind(entry: os.DirEntry) -> Tuple[bool, bool]:
    """(is a link, is a folder) as the folder's listing tells it."""
    try:
        if entry.is_symlink():
            return True, False
        return False, entry.is_dir(follow_symlinks=False)
    except OSError:
        return False, False
