#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Reads a collection of maps on a Dask cluster: the paths that `veldrin -r FOLDER` reads are cut into
batches, each batch is read on a worker with veldrin.read_many, and the results come back in order as
plain Python objects (Map, MapError), pickled across the processes. Prints one JSON line per map,
as `veldrin --json -r FOLDER` does.

    python3 dask_collection.py Maps/                       # a LocalCluster of worker processes here
    python3 dask_collection.py Maps/ --scheduler tcp://scheduler:8786   # an existing cluster

The workers open the paths themselves: on a cluster of several machines, the folder must be where each
of them finds it (a shared file system). Debian: python3-distributed.
"""
import argparse
import json
import os
import sys
from typing import Iterator, List, Union

import veldrin

Result = Union[veldrin.Map, veldrin.MapError]


def read_batch(paths: List[str]) -> List[Result]:
    """One task: a batch of maps, read in order on the worker's own thread."""
    return list(veldrin.read_many(paths, jobs=1))


def read_collection(folder: str, client, batch_size: int = 100) -> Iterator[Result]:
    """The results for every map under folder, in walk() order. Every batch is submitted at once; the
    results of one batch are held until they are yielded."""
    paths = list(veldrin.walk(folder))
    batches = [paths[start:start + batch_size] for start in range(0, len(paths), batch_size)]
    futures = client.map(read_batch, batches, pure=False)
    for future in futures:
        yield from future.result()
        future.release()


def main(arguments: List[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--scheduler", help="address of a running scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="local worker processes")
    parser.add_argument("--batch-size", type=int, default=100)
    options = parser.parse_args(arguments)

    from dask.distributed import Client, LocalCluster

    cluster = None
    if options.scheduler is None:
        cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
    failed = False
    with Client(options.scheduler or cluster) as client:
        for result in read_collection(options.folder, client, options.batch_size):
            failed = failed or isinstance(result, veldrin.MapError)
            print(json.dumps(result.to_dict(), ensure_ascii=False, allow_nan=False))
    if cluster is not None:
        cluster.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
