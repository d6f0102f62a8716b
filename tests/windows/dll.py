#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""veldrin.dll and its sdk folder as a programmer on Windows receives them, under Wine.

The DLL exports exactly the functions that veldrin.h declares on Windows, which are the names of
veldrin.def; it needs no DLL beyond Windows' own (its C++ runtime and liblzo2 are inside) and carries
the release's version. The example program, compiled with MinGW from the sdk folder alone with
VELDRIN_DLL_IMPORT, once against the import library libveldrin.dll.a and once against an import library
made from veldrin.def (as MSVC users make theirs with lib /def), runs under Wine on maps and prints what
the native example prints.

Run by tests/windows/check with WINEPREFIX set to the run's prefix; needs no display.
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys

MINGW = "x86_64-w64-mingw32"
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll"}  # part of every Windows
MAPS = ["example", "class-id", "stopped-class", "stopped-array", "ill-formed-utf8", "large-body", "no-chunk",
        "uncompressed", "version-3"]


class Failed(Exception):
    pass


def run(command, **kwargs):
    return subprocess.run([str(part) for part in command], capture_output=True, timeout=120, **kwargs)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def header_functions(header):
    """The functions veldrin.h declares on Windows: all but those inside "#ifndef _WIN32"."""
    names, posix_only = [], False
    for line in header.read_text().splitlines():
        if line.startswith("#ifndef _WIN32"):
            posix_only = True
        elif posix_only and line.startswith("#endif"):
            posix_only = False
        elif line.startswith("VELDRIN_API ") and not posix_only:
            names.append(re.search(r"(\w+)\(", line).group(1))
    return sorted(names)


def def_names(definition):
    lines = [line.split(";")[0].strip() for line in definition.read_text().splitlines()]
    exports = lines.index("EXPORTS")
    return sorted(name for name in lines[exports + 1:] if name)


def pe_headers(binary):
    result = run([f"{MINGW}-objdump", "-p", binary])
    if result.returncode != 0:
        raise Failed(f"objdump cannot read {binary}")
    return result.stdout.decode()


def check_exports(sdk):
    headers = pe_headers(sdk / "bin" / "veldrin.dll")
    table = headers[headers.index("[Ordinal/Name Pointer] Table"):]
    exported = sorted(re.findall(r"^\s+\[\s*\d+\] (\S+)$", table, re.MULTILINE))
    declared = header_functions(sdk / "include" / "veldrin.h")
    listed = def_names(sdk / "lib" / "veldrin.def")
    if not (exported == declared == listed):
        raise Failed(f"exports {exported}, header {declared}, veldrin.def {listed}")
    dlls = {line.split(":", 1)[1].strip().lower() for line in headers.splitlines() if "DLL Name:" in line}
    if not dlls or dlls - WINDOWS_DLLS:
        raise Failed(f"veldrin.dll needs DLLs beyond Windows' own: {sorted(dlls - WINDOWS_DLLS)}")
    return len(exported), sorted(dlls)


def check_version(sdk, helper, version):
    result = run(["wine", helper, "version", windows_path(sdk / "bin" / "veldrin.dll")])
    fields = dict(line.split("=", 1) for line in result.stdout.decode().splitlines())
    want = {"FileVersion": version, "ProductVersion": version, "OriginalFilename": "veldrin.dll"}
    if result.returncode != 0 or fields != want:
        raise Failed(f"the version resource of veldrin.dll holds {fields}, expected {want}")


def build_example(sdk, work, import_library, name):
    """The example as a programmer builds it: strict C99, the sdk's header, the DLL imported."""
    exe = work / name / "list_variables.exe"
    exe.parent.mkdir(parents=True)
    result = run([f"{MINGW}-gcc-posix", "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-DVELDRIN_DLL_IMPORT",
                  "-I", sdk / "include", sdk / "examples" / "list_variables.c", import_library, "-o", exe])
    if result.returncode != 0:
        raise Failed(f"the example does not build against {import_library.name}: {result.stderr.decode()}")
    if "veldrin.dll" not in {line.split(":", 1)[1].strip().lower()
                             for line in pe_headers(exe).splitlines() if "DLL Name:" in line}:
        raise Failed(f"the example built against {import_library.name} does not import veldrin.dll")
    shutil.copyfile(sdk / "bin" / "veldrin.dll", exe.parent / "veldrin.dll")
    return exe


def compare_runs(exe, native, maps):
    """Each map through the example under Wine and natively: the same output, the same status. The C
    library of Windows ends lines with CR LF in text mode, and the map's path is Windows' own."""
    for name in MAPS:
        map_path = maps / f"{name}.Map.Gbx"
        want = run([native, map_path])
        got = run(["wine", exe, windows_path(map_path)])
        got_out = got.stdout.replace(b"\r\n", b"\n")
        got_err = got.stderr.replace(b"\r\n", b"\n").replace(windows_path(map_path).encode(), str(map_path).encode())
        if (got_out, got_err, got.returncode) != (want.stdout, want.stderr, want.returncode):
            raise Failed(f"{exe.parent.name} on {name}: Windows {got_out[:200]!r} {got_err!r} status {got.returncode}, "
                         f"native {want.stdout[:200]!r} {want.stderr!r} status {want.returncode}")
    return len(MAPS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sdk", type=pathlib.Path, required=True, help="the sdk folder, as shipped")
    parser.add_argument("--helper", type=pathlib.Path, required=True)
    parser.add_argument("--native-example", type=pathlib.Path, required=True)
    parser.add_argument("--posix", type=pathlib.Path, required=True, help="the POSIX program, for the version")
    parser.add_argument("--maps", type=pathlib.Path, required=True)
    parser.add_argument("--work", type=pathlib.Path, required=True)
    args = parser.parse_args()
    if not os.environ.get("WINEPREFIX"):
        sys.exit("WINEPREFIX is not set: run this by tests/windows/check, which makes a Wine prefix for the run")
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)
    version = run([args.posix, "--version"]).stdout.decode().split()[1]

    # A Wine session kept running saves each of the many short runs its start; ended at the end.
    run(["wineserver", "--kill"])
    run(["wineserver", "--wait"])
    # The server, and the background programs the session's first run starts, stay: they are given no
    # pipe to hold open.
    for command in (["wineserver", "--persistent"], ["wine", "cmd", "/c", "exit", "0"]):
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    from_def = args.work / "libveldrin-from-def.a"
    checks = [
        ("exports and imports", lambda: "{} functions exported; imports {}".format(*check_exports(args.sdk))),
        ("version resource", lambda: check_version(args.sdk, args.helper, version)),
        ("example against libveldrin.dll.a", lambda: "{} maps alike".format(compare_runs(
            build_example(args.sdk, args.work, args.sdk / "lib" / "libveldrin.dll.a", "import-library"),
            args.native_example, args.maps))),
        ("import library from veldrin.def", lambda: run([f"{MINGW}-dlltool", "-d", args.sdk / "lib" / "veldrin.def",
                                                         "-l", from_def]).check_returncode()),
        ("example against the .def's import library", lambda: "{} maps alike".format(compare_runs(
            build_example(args.sdk, args.work, from_def, "def"), args.native_example, args.maps))),
    ]
    passed = failed = 0
    for name, check in checks:
        try:
            detail = check()
            passed += 1
            print(f"PASS {name}" + (f": {detail}" if detail else ""), flush=True)
        except (Failed, subprocess.CalledProcessError, subprocess.TimeoutExpired) as fault:
            failed += 1
            print(f"FAIL {name}: {fault}", flush=True)
    run(["wineserver", "--kill"])
    run(["wineserver", "--wait"])
    print(f"windows-dll: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
