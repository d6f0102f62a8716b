# SPDX-License-Identifier: GPL-2.0-or-later
# The Dask example (python/examples/dask_collection.py) on a LocalCluster of worker processes: its
# results, pickled across processes, equal read_many's on the same folder.
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import veldrin
from conftest import MAPS

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"


@pytest.fixture(scope="module")
def dask_client():
    distributed = pytest.importorskip("dask.distributed")
    # The workers import the example's module by name, as the test process does.
    sys.path.insert(0, str(EXAMPLES))
    previous = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(EXAMPLES), previous]))
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()
    sys.path.remove(str(EXAMPLES))
    if previous is None:
        del os.environ["PYTHONPATH"]
    else:
        os.environ["PYTHONPATH"] = previous


def test_dask_results_equal_read_many(dask_client):
    import dask_collection

    expected = list(veldrin.read_many(veldrin.walk(MAPS)))
    results = list(dask_collection.read_collection(str(MAPS), dask_client, batch_size=7))
    assert len(results) == len(expected) > 30
    assert results == expected
    assert {type(result) for result in results} == {veldrin.Map, veldrin.MapError}
    assert [result.to_dict() for result in results] == [result.to_dict() for result in expected]


def test_the_example_as_a_program():
    done = subprocess.run([sys.executable, str(EXAMPLES / "dask_collection.py"), str(MAPS), "--workers", "2"],
                          capture_output=True, timeout=300)
    assert done.returncode == 1  # broken maps among them
    lines = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
    assert lines == [json.loads(json.dumps(result.to_dict())) for result in veldrin.read_many(veldrin.walk(MAPS))]
