#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""veldrin --csv run as a user runs it, read back with Python's csv module and with SQLite's shell.

The maps come from veldrin_make_collection: one of each form, every failure, file names with a line
feed, a byte that is not UTF-8, commas and quotes, and a collection of 300 maps in folders. Every run's
CSV is parsed, its bytes written again by the documented rule (CRLF, quotes where a cell needs them and
around every vector and array) and compared, and each map's JSON object is rebuilt from its rows and
held against what veldrin --json writes for the same operands: the CSV must carry all of it.

Run by CTest with VELDRIN_PROGRAM, VELDRIN_PROGRAM_LAUNCHER and VELDRIN_MAKE_COLLECTION set.
"""
import csv
import io
import json
import os
import shlex
import shutil
import subprocess
import sys

try:
    import pytest
except ImportError:  # Debian's python3-pytest is missing: CTest counts the test as skipped
    if __name__ == "__main__":
        sys.exit(77)
    raise

PROGRAM = os.environ.get("VELDRIN_PROGRAM", "veldrin")
LAUNCHER = shlex.split(os.environ.get("VELDRIN_PROGRAM_LAUNCHER", ""))
MAKE_COLLECTION = os.environ.get("VELDRIN_MAKE_COLLECTION", "veldrin_make_collection")
COLLECTION_MAPS = 300
HEADER = ["path", "index", "name", "type", "value", "error", "notices", "complete", "stopped", "count",
          "keyType", "valueType", "elements", "code", "keyCode", "valueCode"]
ALWAYS_QUOTED = {"Vec2", "Vec3", "Int2", "Int3", "Array"}  # the value cells of these types
VALUE_TYPES = {"Boolean", "Integer", "Real", "Text", "Vec2", "Vec3", "Int2", "Int3"}


def run(arguments, cwd, stdin=None):
    return subprocess.run([*LAUNCHER, PROGRAM, *arguments], cwd=cwd, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                          capture_output=True, timeout=300)


@pytest.fixture(scope="module")
def maps(tmp_path_factory):
    root = tmp_path_factory.mktemp("csv")
    subprocess.run([*LAUNCHER, MAKE_COLLECTION, str(root), str(COLLECTION_MAPS)], check=True)
    return root


def parse_csv(out):
    """The rows of the program's CSV, its header checked and taken off."""
    rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline=""), strict=True))
    assert rows[0] == HEADER
    assert all(len(row) == len(HEADER) for row in rows), "a row with another number of cells"
    return rows[1:]


def written_again(rows):
    """The bytes the documented rule writes for the rows: CRLF after each, a cell quoted when it holds
    a comma, a quote, CR or LF, and the value of a vector or an array always."""
    lines = []
    for row in [HEADER, *rows]:
        cells = []
        for number, cell in enumerate(row):
            forced = number == 4 and row[3] in ALWAYS_QUOTED and cell != ""
            if forced or any(character in cell for character in ',"\r\n'):
                cell = '"' + cell.replace('"', '""') + '"'
            cells.append(cell)
        lines.append(",".join(cells) + "\r\n")
    return "".join(lines).encode("utf-8")


def json_lines(out):
    """The objects of veldrin --json, every number kept as its text."""
    return [json.loads(line, parse_float=str, parse_int=str) for line in out.decode("utf-8").split("\n") if line]


def variable_of(cells):
    """A variable's JSON object from its row."""
    variable = {"name": cells["name"], "type": cells["type"]}
    if cells["code"]:
        variable["code"] = cells["code"]
    stopped = cells["stopped"] == "true"
    value = cells["value"]
    if cells["type"] == "Array":
        variable["keyType"] = cells["keyType"]
        if cells["keyCode"]:
            variable["keyCode"] = cells["keyCode"]
        variable["valueType"] = cells["valueType"]
        if cells["valueCode"]:
            variable["valueCode"] = cells["valueCode"]
        if cells["elements"]:
            variable["count"] = cells["elements"]
        if value:
            variable["value"] = json.loads(value, parse_float=str, parse_int=str)
    elif cells["type"] in VALUE_TYPES and not stopped:
        if cells["type"] == "Boolean":
            assert value in ("true", "false")
            variable["value"] = value == "true"
        elif cells["type"] in ("Integer", "Real", "Text"):
            variable["value"] = value  # a number's text as the JSON writes it; NaN and the infinities as words
        else:
            variable["value"] = json.loads(value, parse_float=str, parse_int=str)
    else:
        assert value == "", cells
    return variable


def objects_of(rows):
    """Each map's JSON object, rebuilt from its rows, in order; checks what the rows repeat."""
    objects = []
    for row in rows:
        cells = dict(zip(HEADER, row))
        if cells["index"] in ("", "1"):
            current = {"path": cells["path"]}
            if cells["notices"]:
                current["notices"] = cells["notices"].split("\n")
            if cells["error"]:
                current["error"] = cells["error"]
                assert cells["index"] == "" and not any(cells[name] for name in HEADER[7:]), cells
            else:
                current.update(count=cells["count"], complete=cells["complete"] == "true", variables=[])
            objects.append(current)
            first = cells
        else:
            assert all(cells[name] == first[name] for name in ("path", "notices", "complete", "count")), cells
        if cells["index"]:
            current["variables"].append(variable_of(cells))
            assert cells["index"] == str(len(current["variables"]))
            assert cells["complete"] in ("true", "false") and cells["stopped"] in ("true", "false")
    return objects


def stopped_flags(rows):
    """For each listed map, whether its last row is "stopped": it must be exactly when not complete."""
    flags = []
    for number, row in enumerate(rows):
        cells = dict(zip(HEADER, row))
        last = number + 1 == len(rows) or rows[number + 1][1] in ("", "1")
        if cells["index"] == "":
            continue
        if not last:
            assert cells["stopped"] == "false", cells
        else:
            flags.append((cells["stopped"] == "true", cells["complete"] == "false"))
    return flags


def check_against_json(csv_out, json_out):
    rows = parse_csv(csv_out)
    assert written_again(rows) == csv_out
    assert objects_of(rows) == json_lines(json_out)
    assert all(stopped == incomplete for stopped, incomplete in stopped_flags(rows))
    return rows


@pytest.mark.parametrize("jobs", [["-j", "1"], ["-j", "3"], []])
def test_every_form_and_failure_against_json(maps, jobs):
    operands = ["-r", "forms", "broken", "odd"]
    csv_run = run(["--csv", *jobs, *operands], maps)
    json_run = run(["--json", *jobs, *operands], maps)
    assert csv_run.stderr == b"" and json_run.stderr == b""
    assert csv_run.returncode == json_run.returncode == 1  # the broken maps
    rows = check_against_json(csv_run.stdout, json_run.stdout)
    paths = {row[0] for row in rows}
    assert "odd/line\nfeed.Map.Gbx" in paths and "odd/byte-\ufffd.Map.Gbx" in paths
    assert 'odd/comma, "quote".gbx' in paths and "forms/notes.txt" not in paths
    assert csv_run.stdout == run(["--csv", "-j", "2", *operands], maps).stdout


def test_a_collection_in_folders_against_json(maps):
    csv_run = run(["--csv", "-r", "collection"], maps)
    json_run = run(["--json", "-r", "collection"], maps)
    rows = check_against_json(csv_run.stdout, json_run.stdout)
    assert len({row[0] for row in rows}) == COLLECTION_MAPS
    assert csv_run.returncode == 1 and csv_run.stderr == b""


def test_operands_standard_input_and_one_map(maps):
    with open(maps / "forms" / "example.Map.Gbx", "rb") as stdin:
        csv_run = run(["--csv", "forms/numbers.Map.Gbx", "-", "missing.Map.Gbx", "forms"], maps, stdin=stdin)
    with open(maps / "forms" / "example.Map.Gbx", "rb") as stdin:
        json_run = run(["--json", "forms/numbers.Map.Gbx", "-", "missing.Map.Gbx", "forms"], maps, stdin=stdin)
    rows = check_against_json(csv_run.stdout, json_run.stdout)
    assert [row[0] for row in rows if row[1] in ("", "1")] == ["forms/numbers.Map.Gbx", "-", "missing.Map.Gbx", "forms"]
    assert rows[-1][5] == "Could not open input file." and rows[-2][5] == "File not found."
    one = run(["--csv", "forms/example.Map.Gbx"], maps)
    assert one.returncode == 0 and one.stderr == b""
    assert one.stdout.startswith(",".join(HEADER).encode() + b"\r\n")
    check_against_json(one.stdout, run(["--json", "forms/example.Map.Gbx"], maps).stdout)


def test_json_and_csv_together_are_a_bad_option(maps):
    for words in (["--csv", "--json"], ["--json", "--csv"], ["--cs", "--js"]):
        result = run([*words, "forms/example.Map.Gbx"], maps)
        assert (result.returncode, result.stdout) == (2, b"")
        assert result.stderr == b"Veldrin: options '--json' and '--csv' cannot be used together\n"


def sqlite(database, *commands):
    return subprocess.run(["sqlite3", str(database), *commands], capture_output=True, check=True, timeout=120).stdout


@pytest.mark.skipif(shutil.which("sqlite3") is None, reason="the sqlite3 shell is not installed")
def test_sqlite_imports_every_row(maps, tmp_path):
    out = run(["--csv", "-r", "forms", "broken", "odd", "collection"], maps).stdout
    (tmp_path / "maps.csv").write_bytes(out)
    database = tmp_path / "maps.db"
    sqlite(database, ".import --csv " + str(tmp_path / "maps.csv") + " variables")
    columns = json.loads(sqlite(database, "-json", "select name from pragma_table_info('variables')"))
    assert [column["name"] for column in columns] == HEADER
    imported = json.loads(sqlite(database, "-json", "select * from variables order by rowid"))
    rows = parse_csv(out)
    assert len(imported) == len(rows)
    for row, got in zip(rows, imported):
        # The shell cuts a text at a zero byte, as veldrin(1) says.
        assert [got[name] for name in HEADER] == [cell.split("\0")[0] for cell in row]
    # A map maker's question: which maps of the collection have no author, or an empty one.
    no_author = sqlite(database, "select distinct path from variables where path like 'collection/%' and error = '' "
                                 "except select path from variables where name = 'Author' and value <> '' order by 1")
    expected = sorted({row[0] for row in rows if row[0].startswith("collection/") and row[5] == ""} -
                      {row[0] for row in rows if row[2] == "Author" and row[4] != ""})
    assert no_author.decode("utf-8").splitlines() == expected and len(expected) > 50
    # Vectors and arrays are JSON text, which SQLite's JSON functions read.
    grid = sqlite(database, "select json_extract(value, '$[1]') from variables where name = 'Grid' and path like 'forms/example%'")
    assert grid == b"48\n"


if __name__ == "__main__":
    sys.exit(pytest.main([__file__, "-q", "-p", "no:cacheprovider", *sys.argv[1:]]))
