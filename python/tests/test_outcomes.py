# SPDX-License-Identifier: GPL-2.0-or-later
# Every outcome a map can have, through every kind of source: the same code, message and notices as
# the command line gives for the same file, and the exceptions a Python user catches.
import io
import mmap
import os
import pickle
from pathlib import Path

import pytest

import veldrin
from conftest import EXAMPLE, MAPS, assert_same_object, program_json


def read_error(source, **options):
    with pytest.raises(veldrin.MapError) as caught:
        veldrin.read(source, **options)
    return caught.value


def test_each_broken_map_fails_as_the_command_line_says(broken_maps):
    expected = program_json(*broken_maps)
    assert len(expected) == len(broken_maps)
    for path, theirs in zip(broken_maps, expected):
        error = read_error(str(path))
        assert error.message == theirs["error"], path
        assert error.message == veldrin._veldrin.message(error.code)
        assert error.path == str(path)
        assert error.notices == theirs.get("notices", [])
        assert_same_object(error.to_dict(), theirs)


def test_every_outcome_code_is_met(broken_maps, tmp_path):
    codes = {read_error(str(path)).code for path in broken_maps}
    codes.add(read_error(str(tmp_path / "missing.Map.Gbx")).code)
    codes.add(read_error(str(tmp_path)).code)  # a folder
    codes.add(read_error(str(EXAMPLE), body_limit=100).code)
    listed = veldrin.read(MAPS / "listed" / "class-id.Map.Gbx")
    assert listed.notices == ["Unexpected script class ID."]
    codes.add(veldrin.UNEXPECTED_CLASS_ID)
    # VELDRIN_MISUSE (a null argument) cannot be reached from Python.
    assert codes == set(range(veldrin.FILE_NOT_FOUND, veldrin.NO_METADATA + 1))


@pytest.mark.parametrize("name, code", [
    ("empty-body", veldrin.OUT_OF_MEMORY),
    ("uncompressed", veldrin.UNCOMPRESSED),
    ("undecodable", veldrin.DECOMPRESS_FAILED),
    ("no-chunk", veldrin.CHUNK_NOT_FOUND),
    ("version-3", veldrin.UNSUPPORTED_VERSION),
    ("no-variables", veldrin.NO_METADATA),
    ("text-past-end", veldrin.READ_ERROR),
    ("lower-case-magic", veldrin.INVALID_FORMAT),
])
def test_outcome_codes_match_their_maps(name, code):
    error = read_error(MAPS / "broken" / f"{name}.Map.Gbx")
    assert error.code == code
    assert type(error) is veldrin.MapError


def test_a_missing_path_is_also_file_not_found(tmp_path):
    missing = tmp_path / "gone.Map.Gbx"
    with pytest.raises(FileNotFoundError) as caught:
        veldrin.read(missing)
    error = caught.value
    assert isinstance(error, veldrin.MapError) and isinstance(error, veldrin.MapNotFoundError)
    assert (error.code, error.message, error.path) == (veldrin.FILE_NOT_FOUND, "File not found.", str(missing))
    assert error.filename == str(missing) and error.errno == 2
    assert str(error) == f"{missing}: File not found."
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is veldrin.MapNotFoundError and copy == error and copy.filename == str(missing)


def test_notices_come_with_a_failure():
    error = read_error(MAPS / "broken" / "class-id-then-version.Map.Gbx")
    assert error.notices == ["Unexpected script class ID."]
    assert error.to_dict()["notices"] == ["Unexpected script class ID."]
    assert pickle.loads(pickle.dumps(error)) == error


def test_body_limit_refuses_larger_bodies():
    assert veldrin.read(EXAMPLE, body_limit=1 << 20).count == 13
    assert read_error(EXAMPLE, body_limit=0).code == veldrin.OUT_OF_MEMORY
    with pytest.raises(ValueError):
        veldrin.read(EXAMPLE, body_limit=-1)


def sources_of(path):
    """The example map through every kind of source read() takes, with the path each gives."""
    data = path.read_bytes()
    yield "str", str(path), str(path)
    yield "Path", path, str(path)
    yield "bytes PathLike", type("P", (), {"__fspath__": lambda self: os.fsencode(path)})(), os.fsencode(path)
    yield "bytes", data, None
    yield "bytearray", bytearray(data), None
    yield "memoryview", memoryview(data), None
    yield "BytesIO", io.BytesIO(data), None


def test_every_kind_of_source_gives_the_same_map():
    expected = veldrin.read(EXAMPLE)
    for kind, source, path in sources_of(EXAMPLE):
        result = veldrin.read(source)
        assert result.variables == expected.variables, kind
        assert result.listing == expected.listing, kind
        assert result.path == path, kind


def test_an_mmap_and_open_files():
    expected = veldrin.read(EXAMPLE)
    with open(EXAMPLE, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        assert veldrin.read(mapped).variables == expected.variables
    for buffering in (0, -1):
        with open(EXAMPLE, "rb", buffering=buffering) as file:
            result = veldrin.read(file)
            assert result.variables == expected.variables and result.path == str(EXAMPLE)


def test_a_file_is_read_from_where_it_stands(tmp_path):
    map_bytes = EXAMPLE.read_bytes()
    joined = tmp_path / "two.bin"
    joined.write_bytes(b"HEAD" + map_bytes + b"TAIL")
    with open(joined, "rb") as file:
        assert file.read(4) == b"HEAD"  # the buffered object has read far ahead of its position
        assert veldrin.read(file).count == 13
        rest = file.read()
        assert rest.endswith(b"TAIL") and len(rest) < len(map_bytes)


def test_a_pipe_is_read_as_a_stream():
    read_end, write_end = os.pipe()
    with open(read_end, "rb", buffering=0) as reader:
        with open(write_end, "wb") as writer:
            writer.write(EXAMPLE.read_bytes())
        assert veldrin.read(reader).count == 13


@pytest.mark.parametrize("source", [42, 1.5, None, ["A.Map.Gbx"], object()])
def test_other_sources_are_a_type_error(source):
    with pytest.raises(TypeError):
        veldrin.read(source)


def test_a_path_with_a_zero_byte_is_a_value_error():
    with pytest.raises(ValueError):
        veldrin.read(str(EXAMPLE) + "\0.Map.Gbx")


def test_bytes_are_a_map_never_a_path():
    error = read_error(os.fsencode(EXAMPLE))
    assert error.code == veldrin.INVALID_FORMAT and error.path is None


def test_a_file_whose_read_gives_text_is_a_type_error():
    with pytest.raises(TypeError):
        veldrin.read(io.StringIO("GBX"))
