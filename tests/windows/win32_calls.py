#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Veldrin.exe's calls into Windows, in order, as Wine's relay trace lists them.

Part of what Veldrin.exe does shows in no box: the file's size is asked before the header is read, one
read per header field; both body buffers are movable, zero-filled global memory of the header's sizes,
a size of 0 included; the final box is shown while the file and both buffers are still held; then the
buffers go back, the decompressed one first, each found again from its address, and the file is closed
last. Each case runs Veldrin.exe on one map in a Wine session without a display, where a message box
returns at once, and compares the program's own calls with those.

Run by tests/windows/check with WINEPREFIX set to the run's prefix, before the display is used.
"""
import argparse
import os
import pathlib
import re
import struct
import subprocess
import sys

# Only these functions are traced. The conversions (MultiByteToWideChar, of messages and of the
# listing's texts) come in numbers that depend on the map; they are checked apart from the others' order.
TRACED = ["lstrcpynW", "PathUnquoteSpacesW", "PathFileExistsW", "CreateFileW", "GetFileSizeEx",
          "SetFilePointerEx", "ReadFile", "GlobalAlloc", "GlobalLock", "GlobalHandle", "GlobalUnlock",
          "GlobalFree", "MessageBoxW", "CloseHandle", "MultiByteToWideChar"]
CONVERSION = "MultiByteToWideChar"

MB_ICONWARNING = 0x30
MB_ICONINFORMATION = 0x40
GMEM_MOVEABLE_ZEROINIT = 0x42
FILE_CURRENT = 1
MAX_PATH = 260
CP_UTF8 = 65001
TERMINATED = 0xFFFFFFFF  # a source length of -1

LOADED = re.compile(r'^([0-9a-f]{4,}):trace:loaddll:\w+ Loaded L".*\\Veldrin\.exe" at ([0-9a-f]+): native')
CALL = re.compile(r"^([0-9a-f]{4,}):Call (?:\w+)\.(\w+)\((.*)\) ret=([0-9a-f]+)$")
ARGUMENT = re.compile(r'([0-9a-f]+)(?: L?"((?:[^"\\]|\\.)*)"(?:\.\.\.)?)?(?:,|$)')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t"}
RETURN = re.compile(r"^([0-9a-f]{4,}):Ret  (?:\w+)\.(\w+)\(\) retval=([0-9a-f]+) ret=([0-9a-f]+)$")


class Failed(Exception):
    pass


class Call:
    def __init__(self, name, arguments):
        self.name = name
        self.arguments = arguments  # (number, text or None) for each argument
        self.result = None

    def number(self, index, dword=False):
        value = self.arguments[index][0]
        return value & 0xFFFFFFFF if dword else value  # a DWORD's register may carry bits above it

    def text(self, index):
        return self.arguments[index][1]

    def __repr__(self):
        return f"{self.name}({', '.join(hex(n) if t is None else repr(t) for n, t in self.arguments)})"


def split_arguments(listed):
    """Wine lists each argument as a hex number, followed for a string by its quoted text."""
    arguments, position = [], 0
    while position < len(listed):
        match = ARGUMENT.match(listed, position)
        if not match:
            raise Failed(f"cannot read the traced arguments {listed!r}")
        text = match.group(2)
        if text is not None:
            text = re.sub(r"\\(.)", lambda escaped: ESCAPES.get(escaped.group(1), escaped.group(1)), text)
        arguments.append((int(match.group(1), 16), text))
        position = match.end()
    return arguments


def image_size(exe):
    """SizeOfImage from the program's PE header: the span of its code once loaded."""
    data = exe.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 24 + 56)[0]


def traced_calls(exe, tail, cwd, env):
    """The calls that the program's own code makes, with their results, in order."""
    result = subprocess.run(["wine", str(exe), tail], cwd=cwd, env=dict(env, WINEDEBUG="+relay,+loaddll"),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    thread, low, high = None, 0, 0
    calls, stack = [], []
    for line in result.stderr.decode("utf-8", errors="replace").splitlines():
        loaded = LOADED.match(line)
        if loaded:
            thread, low = loaded.group(1), int(loaded.group(2), 16)
            high = low + image_size(exe)
            continue
        call = CALL.match(line)
        if call and call.group(1) == thread:
            own = low <= int(call.group(4), 16) < high
            entry = Call(call.group(2), split_arguments(call.group(3))) if own else None
            stack.append(entry)
            if own:
                calls.append(entry)
            continue
        returned = RETURN.match(line)
        if returned and returned.group(1) == thread and stack:
            entry = stack.pop()
            if entry is not None:
                entry.result = int(returned.group(3), 16)
    if thread is None:
        raise Failed(f"Wine did not trace the program (status {result.returncode})")
    return calls


def body_sizes(map_path):
    """The uncompressed and the compressed body size that the map's header declares, and its skip."""
    data = map_path.read_bytes()
    skip = struct.unpack_from("<I", data, 13)[0]
    uncompressed, compressed = struct.unpack_from("<II", data, 25 + skip)
    return uncompressed, compressed, skip


def expect(condition, what, calls):
    if not condition:
        listing = "\n    ".join(repr(call) for call in calls)
        raise Failed(f"{what}; the calls were:\n    {listing}")


def check_run(traced, map_path, boxes, buffers_held):
    """The calls against the one road of Veldrin.exe through a map: boxes are (flags, text or None for the
    listing) in order; buffers_held is 2 when both buffers were obtained, 0 when the first had size 0."""
    conversions = [call for call in traced if call.name == CONVERSION]
    expect(all(call.number(0, dword=True) == CP_UTF8 and call.number(1, dword=True) == 0
               and call.number(3, dword=True) == TERMINATED for call in conversions),
           "a text is not converted from terminated UTF-8 with no flags", traced)
    calls = [call for call in traced if call.name != CONVERSION]
    uncompressed, compressed, skip = body_sizes(map_path)
    names = ["lstrcpynW", "PathUnquoteSpacesW", "PathFileExistsW", "CreateFileW", "GetFileSizeEx",
             "ReadFile", "SetFilePointerEx", "ReadFile", "ReadFile", "ReadFile", "SetFilePointerEx",
             "ReadFile", "ReadFile"]
    if buffers_held == 2:
        names += ["GlobalAlloc", "GlobalLock", "GlobalAlloc", "GlobalLock", "ReadFile"]
    else:
        names += ["GlobalAlloc", "GlobalLock", "GlobalFree"]  # a block without memory, never referred to
    names += ["MessageBoxW"] * len(boxes)
    if buffers_held == 2:
        names += ["GlobalHandle", "GlobalUnlock", "GlobalHandle", "GlobalFree"] * 2
    names += ["CloseHandle"]
    expect([call.name for call in calls] == names, f"the calls are not, in order, {names}", calls)

    by_name = {}
    for call in calls:
        by_name.setdefault(call.name, []).append(call)
    expect(by_name["lstrcpynW"][0].number(2, dword=True) == MAX_PATH, "the tail is not cut to 259 characters",
           calls)
    create = by_name["CreateFileW"][0]
    expect([create.number(i, dword=True) for i in range(1, 7)] == [0x80000000, 1, 0, 3, 0x80, 0],
           "CreateFileW does not open for reading with read sharing only", calls)
    handle = create.result
    file_calls = by_name["GetFileSizeEx"] + by_name["SetFilePointerEx"] + by_name["ReadFile"] + by_name["CloseHandle"]
    expect(all(call.number(0) == handle for call in file_calls), "a file call is not on the opened file", calls)
    seeks = [(call.number(1), call.number(3, dword=True)) for call in by_name["SetFilePointerEx"]]
    expect(seeks == [(2, FILE_CURRENT), (skip + 8, FILE_CURRENT)], "the header's seeks are not 2, then S + 8",
           calls)
    expect([call.number(2, dword=True) for call in by_name["ReadFile"][:6]] == [3, 4, 4, 4, 4, 4],
           "the header is not read one field at a time", calls)

    allocations = by_name["GlobalAlloc"]
    sizes = [compressed, uncompressed][:len(allocations)]
    expect([(call.number(0, dword=True), call.number(1)) for call in allocations]
           == [(GMEM_MOVEABLE_ZEROINIT, size) for size in sizes],
           "the buffers are not movable, zero-filled blocks of the header's sizes", calls)
    locks = by_name["GlobalLock"]
    expect([lock.number(0) for lock in locks] == [allocation.result for allocation in allocations],
           "a block that was allocated is not the one locked", calls)

    for call, (flags, text) in zip(by_name["MessageBoxW"], boxes):
        expect(call.number(0) == 0 and call.text(2) == "Veldrin" and call.number(3, dword=True) == flags
               and (text is None or call.text(1) == text), f"a box is not {text or 'the listing'} ({flags:#x})",
               calls)

    if buffers_held == 2:
        body_read = by_name["ReadFile"][6]
        expect(body_read.number(1) == locks[0].result and body_read.number(2, dword=True) == compressed,
               "the compressed body is not read whole into its buffer", calls)
        # Decompressed first, then compressed; each block found again from its address, unlocked, freed.
        releases = calls[-9:-1]
        for (address, block), first in zip([(locks[1].result, allocations[1].result),
                                            (locks[0].result, allocations[0].result)], (0, 4)):
            handle_call, unlock, again, free = releases[first:first + 4]
            expect(handle_call.number(0) == address and again.number(0) == address
                   and unlock.number(0) == block and free.number(0) == block,
                   "the buffers are not given back decompressed first, each by its address", calls)
    else:
        expect(by_name["GlobalFree"][0].number(0) == allocations[0].result,
               "the block without memory is not the one freed", calls)


CASES = [
    # (map, boxes, buffers held)
    ("class-id", [(MB_ICONWARNING, "Unexpected script class ID."), (MB_ICONINFORMATION, None)], 2),
    ("undecodable", [(MB_ICONWARNING, "Could not decompress file body.")], 2),
    ("compressed-size-0", [(MB_ICONWARNING, "Out of memory.")], 0),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", type=pathlib.Path, required=True)
    parser.add_argument("--maps", type=pathlib.Path, required=True)
    args = parser.parse_args()
    if not os.environ.get("WINEPREFIX"):
        sys.exit("WINEPREFIX is not set: run this by tests/windows/check, which makes a Wine prefix for the run;"
                 " it never runs in the user's own prefix (~/.wine)")
    args.exe = args.exe.resolve()
    env = dict(os.environ, WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/d",
                    ";".join(TRACED), "/f"], env=dict(env, WINEDEBUG="-all"), capture_output=True, check=True)
    failures = 0
    for name, boxes, buffers_held in CASES:
        map_path = args.maps / f"{name}.Map.Gbx"
        try:
            check_run(traced_calls(args.exe, map_path.name, args.maps, env), map_path, boxes, buffers_held)
            print(f"PASS calls: {name}")
        except Failed as failure:
            failures += 1
            print(f"FAIL calls: {name}: {failure}")
    print(f"win32-calls: {len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
