# SPDX-License-Identifier: GPL-2.0-or-later
# Collections: walk() against the paths `veldrin -r` reads, read_many() against `veldrin --json -r` on
# the same tree (broken maps among good ones, links, odd names, an unreadable folder), with one job and
# many, and what a user does with them: stopping early, sources that fail, threads reading at once.
import json
import os
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import veldrin
from conftest import EXAMPLE, MAPS, assert_same_object, program_json

# Root keeps its user but loses the power to pass over permissions, so that a folder without them
# cannot be read (for the command line and for Python alike).
WITHOUT_OVERRIDE = ("setpriv", "--bounding-set=-dac_override,-dac_read_search") if os.geteuid() == 0 else ()


@pytest.fixture(scope="session")
def tree(tmp_path_factory):
    """A collection as a map exchange holds one: maps in nested folders in no order, names in any
    case and outside UTF-8, files that are not maps, links to files and folders, a dangling link, an
    unreadable folder, and the broken maps among the good ones."""
    root = tmp_path_factory.mktemp("collection") / "Maps"
    listed = sorted((MAPS / "listed").glob("*.Map.Gbx"))
    broken = sorted((MAPS / "broken").glob("*.Map.Gbx"))
    folders = [root / "b-folder", root / "A-folder" / "deeper", root / "é-accent", root / "Z", root / "empty",
               root / "folder.gbx"]
    for folder in folders:
        folder.mkdir(parents=True)
    for index, path in enumerate(listed + broken):
        folder = folders[index % 5]
        name = path.name if index % 3 else path.name.replace(".Map.Gbx", ".MAP.GBX")
        shutil.copyfile(path, folder / name)
    shutil.copyfile(EXAMPLE, root / "folder.gbx" / "inside.gbx")
    shutil.copyfile(EXAMPLE, root / "top.gBx")
    (root / "notes.txt").write_text("not a map")
    (root / "almost.gbx.bak").write_bytes(EXAMPLE.read_bytes())
    (root / ".gbx").write_bytes(b"GBX")
    os.symlink(root / "top.gBx", root / "link-to-file.Map.Gbx")
    os.symlink(root / "Z", root / "link-to-folder.Map.Gbx")
    os.symlink(root / "A-folder", root / "link-to-folder")
    os.symlink(root / "missing.Map.Gbx", root / "dangling.Map.Gbx")
    with open(os.path.join(os.fsencode(root), b"latin-\xe9t\xe9.Map.Gbx"), "wb") as file:
        file.write(EXAMPLE.read_bytes())
    locked = root / "locked"
    locked.mkdir()
    shutil.copyfile(EXAMPLE, locked / "hidden.Map.Gbx")
    locked.chmod(0)
    yield root
    locked.chmod(0o755)


def run_python(code, *arguments):
    """Python code run as a user runs it, under the same limits as the command line."""
    done = subprocess.run([*WITHOUT_OVERRIDE, sys.executable, "-c", code, *map(str, arguments)],
                          capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout


WALK = "import os, sys, veldrin\nfor path in veldrin.walk(sys.argv[1]): sys.stdout.buffer.write(os.fsencode(path) + b'\\0')"

READ_MANY = """import json, sys, veldrin
jobs = int(sys.argv[2])
for result in veldrin.read_many(veldrin.walk(sys.argv[1]), jobs=jobs):
    print(json.dumps(result.to_dict(), ensure_ascii=False, allow_nan=False))
"""


def test_walk_names_the_maps_veldrin_r_reads_in_its_order(tree):
    expected = [entry["path"] for entry in program_json("-r", tree, prefix=WITHOUT_OVERRIDE)]
    walked = run_python(WALK, tree).split(b"\0")[:-1]
    assert [veldrin._veldrin.decode(path) for path in walked] == expected
    names = [os.path.relpath(path, os.fsencode(tree)) for path in walked]
    assert b"link-to-file.Map.Gbx" in names and b"dangling.Map.Gbx" in names and b"locked" in names
    assert b"latin-\xe9t\xe9.Map.Gbx" in names and b"folder.gbx/inside.gbx" in names
    assert b"link-to-folder.Map.Gbx" not in names and b"notes.txt" not in names


@pytest.mark.parametrize("jobs", [1, 4])
def test_read_many_is_veldrin_json_r(tree, jobs):
    expected = program_json("-r", "-j", str(jobs), tree, prefix=WITHOUT_OVERRIDE)
    ours = [json.loads(line) for line in run_python(READ_MANY, tree, jobs).decode("utf-8").splitlines()]
    assert len(ours) == len(expected)
    for mine, theirs in zip(ours, expected):
        assert_same_object(mine, theirs)
    errors = {entry["error"] for entry in ours if "error" in entry}
    assert {"File not found.", "Could not open input file.", "Metadata chunk not found."} <= errors


def test_walk_of_a_file_or_a_missing_path_is_that_path(tmp_path):
    assert list(veldrin.walk(EXAMPLE)) == [str(EXAMPLE)]
    assert list(veldrin.walk(tmp_path / "nothing")) == [str(tmp_path / "nothing")]
    assert list(veldrin.walk(os.fsencode(tmp_path))) == []
    (tmp_path / "a.gbx").write_bytes(b"")
    assert list(veldrin.walk(str(tmp_path) + "/")) == [str(tmp_path) + "/a.gbx"]


def test_results_come_in_the_order_of_the_sources(listed_maps, broken_maps):
    sources = (listed_maps + broken_maps) * 5
    expected = [read_or_error(path) for path in sources]
    for jobs in (1, 2, 7):
        assert list(veldrin.read_many(sources, jobs=jobs)) == expected


def read_or_error(source):
    try:
        return veldrin.read(source)
    except veldrin.MapError as error:
        return error


def test_read_many_takes_every_kind_of_source():
    data = EXAMPLE.read_bytes()
    sources = [str(EXAMPLE), EXAMPLE, data, bytearray(data), open(EXAMPLE, "rb"), b"GBX"]
    results = list(veldrin.read_many(sources, jobs=3, body_limit=1 << 20))
    assert [type(result) for result in results] == [veldrin.Map] * 5 + [veldrin.MapError]
    assert all(result.variables == results[0].variables for result in results[:5])
    sources[4].close()
    assert [type(result) for result in veldrin.read_many([EXAMPLE], body_limit=0)] == [veldrin.MapError]


class CountingSources:
    """Sources that count how many were asked for."""

    def __init__(self, count):
        self.taken = 0
        self.count = count

    def __iter__(self):
        for _ in range(self.count):
            self.taken += 1
            yield EXAMPLE


def test_sources_are_taken_a_few_per_job_ahead():
    sources = CountingSources(10_000)
    results = veldrin.read_many(sources, jobs=2)
    assert sources.taken == 0  # nothing happens before the first result is asked for
    next(results)
    threading.Event().wait(0.3)
    assert sources.taken <= 1 + 4 * 2 + 2  # the window, and the one each worker holds
    results.close()


def test_breaking_out_stops_the_work():
    sources = CountingSources(100_000)
    for index, result in enumerate(veldrin.read_many(sources, jobs=4)):
        if index == 20:
            break
    taken = sources.taken
    threading.Event().wait(0.3)
    assert sources.taken == taken and taken <= 21 + 4 * 4 + 4
    with veldrin.read_many(CountingSources(100_000), jobs=2) as results:
        assert next(results).count == 13
    with pytest.raises(StopIteration):
        next(results)


def test_an_exception_of_the_sources_is_raised_at_its_place():
    def sources():
        yield EXAMPLE
        yield EXAMPLE
        raise OSError("the listing went away")

    results = veldrin.read_many(sources(), jobs=2)
    assert next(results).count == 13 and next(results).count == 13
    with pytest.raises(OSError, match="the listing went away"):
        next(results)
    assert list(results) == []
    results = veldrin.read_many([EXAMPLE, 42, EXAMPLE], jobs=1)
    assert next(results).count == 13
    with pytest.raises(TypeError):
        next(results)


def test_jobs_must_be_positive_and_sources_many():
    with pytest.raises(ValueError):
        veldrin.read_many([EXAMPLE], jobs=0)
    for one in (str(MAPS), MAPS, EXAMPLE.read_bytes()):
        with pytest.raises(TypeError):
            veldrin.read_many(one)


def test_eight_threads_read_at_once(listed_maps, broken_maps):
    sources = listed_maps + broken_maps
    expected = [read_or_error(path) for path in sources]
    failures = []

    def reader():
        for _ in range(20):
            if [read_or_error(path) for path in sources] != expected:
                failures.append(threading.current_thread().name)

    threads = [threading.Thread(target=reader) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_the_gil_is_released_while_a_map_is_read():
    # While one thread reads maps in a loop, another runs Python code; with the GIL held through
    # each read, the counter would advance only between reads.
    big = MAPS / "listed" / "texts.Map.Gbx"
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(1)

    thread = threading.Thread(target=tick)
    thread.start()
    for _ in range(200):
        veldrin.read(big)
    done.set()
    thread.join()
    assert len(ticks) > 200
