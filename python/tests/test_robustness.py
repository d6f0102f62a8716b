# SPDX-License-Identifier: GPL-2.0-or-later
# Untrusted bytes: any input ends in a Map or in one of the fixed messages, never in a crash or an
# exception of another kind; nothing is kept from read to read (references, memory).
import gc
import os
import struct
import sys

from hypothesis import HealthCheck, given, settings, strategies as st

import veldrin
from conftest import EXAMPLE, MAPS

MESSAGES = {veldrin._veldrin.message(code): code for code in range(veldrin.FILE_NOT_FOUND, veldrin.NO_METADATA + 1)}
SEEDS = [path.read_bytes() for path in sorted((MAPS / "listed").glob("*.Map.Gbx"))[:6]]


def check_outcome(data):
    try:
        result = veldrin.read(data)
    except veldrin.MapError as error:
        assert MESSAGES[error.message] == error.code
        assert error.to_dict()["error"] == error.message
        return
    assert isinstance(result, veldrin.Map)
    assert result.listing.startswith(f"Number of variables: {result.count}\n")
    assert len(result.variables) <= result.count
    assert result.complete == (not result.variables or not result.variables[-1].stopped)
    result.to_dict()


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.binary(max_size=4096))
def test_random_bytes_give_a_map_or_a_fixed_message(data):
    check_outcome(data)
    check_outcome(b"GBX" + data)


@settings(max_examples=300, deadline=None)
@given(st.sampled_from(range(len(SEEDS))), st.lists(st.tuples(st.integers(0, 1 << 20), st.integers(0, 255)),
                                                      min_size=1, max_size=8), st.integers(0, 1 << 20))
def test_damaged_maps_give_a_map_or_a_fixed_message(seed, changes, cut):
    data = bytearray(SEEDS[seed])
    for offset, byte in changes:
        data[offset % len(data)] = byte
    check_outcome(bytes(data))
    check_outcome(bytes(data[:cut % len(data)]))


@settings(max_examples=200, deadline=None)
@given(st.sampled_from(range(len(SEEDS))), st.integers(0, 80), st.integers(0, (1 << 32) - 1))
def test_header_sizes_of_any_value(seed, where, value):
    # The header's sizes and counts sit in its first bytes: any 32-bit value in any place there.
    data = bytearray(SEEDS[seed])
    data[where:where + 4] = struct.pack("<I", value)
    check_outcome(bytes(data))


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_no_reference_or_memory_is_kept_over_10000_reads():
    sources = [EXAMPLE, MAPS / "listed" / "arrays.Map.Gbx", MAPS / "listed" / "texts.Map.Gbx",
               MAPS / "broken" / "class-id-then-version.Map.Gbx", EXAMPLE.read_bytes()]

    def read_all(rounds):
        for _ in range(rounds):
            for source in sources:
                try:
                    veldrin.read(source).to_dict()
                except veldrin.MapError:
                    pass
        for result in veldrin.read_many(sources * rounds, jobs=2):
            result.to_dict()

    read_all(100)  # the readers' buffers and the interpreter's caches settle
    gc.collect()
    objects = len(gc.get_objects())
    blocks = sys.getallocatedblocks()
    memory = resident_bytes()
    read_all(2000)
    gc.collect()
    assert len(gc.get_objects()) - objects < 100
    assert sys.getallocatedblocks() - blocks < 1000
    assert resident_bytes() - memory < 4 << 20
