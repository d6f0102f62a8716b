# SPDX-License-Identifier: GPL-2.0-or-later
# What the Python package's tests share: the command line built beside them (VELDRIN_BUILD), the maps
# that veldrin_make_python_maps wrote (VELDRIN_PYTHON_MAPS), and running `veldrin --json` to hold the
# package's results to. python/tools/check sets both variables and runs pytest from a fresh venv
# with the wheel installed; the package under test must be that wheel, never python/src.
import json
import os
import subprocess
import sys
from decimal import Decimal
from pathlib import Path

import pytest
from hypothesis import settings

import veldrin

# No example database in the source tree: every run draws afresh.
settings.register_profile("veldrin", database=None)
settings.load_profile("veldrin")

BUILD = Path(os.environ.get("VELDRIN_BUILD", "build")).resolve()
MAPS = Path(os.environ.get("VELDRIN_PYTHON_MAPS", BUILD / "python" / "maps")).resolve()
PROGRAM = BUILD / "veldrin"
EXAMPLE = BUILD / "example.Map.Gbx"


def pytest_report_header(config):
    return [f"veldrin {veldrin.__version__} (library {veldrin.library_version}) from {veldrin.__file__}",
            f"command line: {PROGRAM}", f"maps: {MAPS}"]


def pytest_collection_modifyitems(config, items):
    if not PROGRAM.is_file() or not MAPS.is_dir():
        pytest.exit(f"no {PROGRAM} or {MAPS}: run make python-check", returncode=2)


def run_program(*arguments, check_status=None, prefix=()):
    """Runs the command line; (stdout bytes, stderr bytes, exit status)."""
    done = subprocess.run([*prefix, str(PROGRAM), *map(str, arguments)], capture_output=True, timeout=300)
    if check_status is not None:
        assert done.returncode == check_status, done.stderr
    return done.stdout, done.stderr, done.returncode


def parse_json_lines(output):
    """`veldrin --json` output as objects, numbers kept exactly as written (Decimal)."""
    return [json.loads(line, parse_float=Decimal, parse_int=Decimal) for line in output.decode("utf-8").splitlines()]


def program_json(*arguments, prefix=()):
    out, err, _ = run_program("--json", *arguments, prefix=prefix)
    assert err == b""
    return parse_json_lines(out)


@pytest.fixture(scope="session")
def listed_maps():
    return sorted((MAPS / "listed").glob("*.Map.Gbx"))


@pytest.fixture(scope="session")
def broken_maps():
    return sorted((MAPS / "broken").glob("*.Map.Gbx"))


def float32_bits(value):
    import struct
    return struct.unpack("<I", struct.pack("<f", float(value)))[0]


def assert_same_real(ours, theirs, where):
    """A real of to_dict() against the JSON's: the same string for NaN and the infinities, else the
    same float32 bits and the same double (the one of the shortest decimal)."""
    if isinstance(theirs, str):
        assert ours == theirs, where
        return
    assert isinstance(ours, float), where
    assert float32_bits(ours) == float32_bits(theirs), where
    assert repr(ours) == repr(float(theirs)), where


def assert_same_value(type_word, ours, theirs, where):
    if type_word == "Real":
        assert_same_real(ours, theirs, where)
    elif type_word in ("Vec2", "Vec3"):
        assert len(ours) == len(theirs), where
        for index, (mine, other) in enumerate(zip(ours, theirs)):
            assert_same_real(mine, other, f"{where}[{index}]")
    else:
        assert ours == theirs and type(ours) is not float, where


def assert_same_variable(ours, theirs, where):
    assert list(ours) == list(theirs), where  # the same fields in the same order
    for field in ours:
        if field != "value":
            assert ours[field] == theirs[field], f"{where}.{field}"
    if "value" not in ours:
        return
    if ours["type"] != "Array":
        assert_same_value(ours["type"], ours["value"], theirs["value"], where)
        return
    assert len(ours["value"]) == len(theirs["value"]), where
    for index, (mine, other) in enumerate(zip(ours["value"], theirs["value"])):
        if ours["keyType"] == "Void":
            assert_same_value(ours["valueType"], mine, other, f"{where}[{index}]")
        else:
            assert_same_value(ours["keyType"], mine[0], other[0], f"{where}[{index}].key")
            assert_same_value(ours["valueType"], mine[1], other[1], f"{where}[{index}].value")


def assert_same_object(ours, theirs):
    """to_dict() of a Map or MapError against the command line's object for the same map."""
    where = ours.get("path")
    assert list(ours) == list(theirs), where
    for field in ours:
        if field != "variables":
            assert ours[field] == theirs[field], f"{where}: {field}"
    for index, (mine, other) in enumerate(zip(ours.get("variables", ()), theirs.get("variables", ()))):
        assert_same_variable(mine, other, f"{where}: variables[{index}]")
    assert len(ours.get("variables", ())) == len(theirs.get("variables", ())), where


def result_dict(result):
    return result.to_dict()


def in_virtual_environment():
    return Path(veldrin.__file__).resolve().is_relative_to(Path(sys.prefix).resolve())
