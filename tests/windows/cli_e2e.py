#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""End-to-end tests of veldrin-cli.exe under Wine, against the POSIX veldrin on the same inputs.

Each case runs both programs as a user would, on maps written by the map writer and on folders made of
them, and compares standard output, standard error and the exit status. Paths are rewritten from the
POSIX form into the Windows one first (drive Z: is the Unix root, "\\" joins a folder and a name); JSON
Lines are parsed with Python's json module and compared as objects, CSV with Python's csv module and
compared row by row, its CRLF line ends counted. Where the programs differ by design
(the program's name, a map held open by another program) the Windows side is held to its own expected
output; where the two builds of the library write a listing differently (a negative not-a-number,
ill-formed UTF-8 in a text) the difference is allowed and reported. Every difference is listed at the end.

Besides: the program itself (a console program, Windows' own DLLs only, its manifest and version
resource); a console, which Wine makes of a pseudo-terminal, in a code page that is not UTF-8; a closed
standard output; and the paths the program hands to Windows, traced by Wine, which must take the long
form wherever they pass 259 characters.

Run by tests/windows/check, with WINEPREFIX set to the run's prefix; needs no display.
"""
import argparse
import csv
import fcntl
import io
import json
import os
import pathlib
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import termios
import time
from xml.etree import ElementTree

RUN_SECONDS = 120
REPLACEMENT = "\ufffd"
MAX_PATH_CHARACTERS = 259
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll"}
# The maps that make_wine_maps writes, each listed or failed alone.
MAPS = ["example", "class-id", "class-id-then-version", "stopped-class", "stopped-array", "ill-formed-utf8",
        "full-listing", "numbers", "large-body", "text-past-end", "lower-case-magic", "only-magic",
        "uncompressed", "class-unknown", "skip-past-end", "compressed-size-0", "compressed-beyond-file",
        "undecodable", "no-chunk", "version-3", "no-variables", "control-characters"]
# "%g" of a negative not-a-number: glibc writes "-nan", MinGW-w64's C library "nan".
NEGATIVE_NAN = ("(Real): -nan\n", "(Real): nan\n")
ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
PROGRESS = re.compile(r"Veldrin: \d+ (of \d+ )?maps, \d+ failed, \d+ maps/s")


class Failed(Exception):
    pass


class Path:
    """An operand that is a path: relative to the case's folder, or absolute when absolute=True."""

    def __init__(self, relative, absolute=False, windows=None):
        self.relative = relative
        self.absolute = absolute
        self.windows = windows  # the Windows form, where it is not the rewritten POSIX one


def windows_form(posix_path):
    """A path as Windows under Wine names it: drive Z: is the Unix root; names are joined with "\\"."""
    text = str(posix_path)
    return ("Z:" + text if text.startswith("/") else text).replace("/", "\\")


class Result:
    def __init__(self, completed):
        self.out = completed.stdout
        self.err = completed.stderr
        self.status = completed.returncode

    def text(self):
        return self.out.decode("utf-8"), self.err.decode("utf-8")


class Programs:
    def __init__(self, args, work):
        self.exe = args.exe
        self.posix = args.posix
        self.helper = args.helper
        self.work = work
        self.env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8")

    def arguments(self, words):
        """The POSIX and the Windows arguments, and the pairs of path forms the outputs are rewritten by."""
        posix, windows, pairs = [], [], []
        for word in words:
            if not isinstance(word, Path):
                posix.append(word)
                windows.append(word)
                continue
            posix_path = str(self.work / word.relative) if word.absolute else word.relative
            windows_path = word.windows if word.windows is not None else windows_form(posix_path)
            posix.append(posix_path)
            windows.append(windows_path)
            pairs.append((posix_path, windows_path))
        return posix, windows, pairs

    def run(self, command, stdin=None, stdin_bytes=None):
        completed = subprocess.run(command, cwd=self.work, env=self.env, input=stdin_bytes,
                                   stdin=stdin if stdin_bytes is None else None, capture_output=True,
                                   timeout=RUN_SECONDS)
        return Result(completed)

    def both(self, words, stdin_path=None, stdin_bytes=None):
        posix_args, windows_args, pairs = self.arguments(words)
        results = []
        for command in ([str(self.posix), *posix_args], ["wine", str(self.exe), *windows_args]):
            if stdin_path is not None:
                with open(self.work / stdin_path, "rb") as stdin:
                    results.append(self.run(command, stdin=stdin))
            else:
                results.append(self.run(command, stdin=subprocess.DEVNULL if stdin_bytes is None else None,
                                        stdin_bytes=stdin_bytes))
        return results[0], results[1], pairs


def rewrite_path(path, pairs):
    """The POSIX path in its Windows form, through the operand it starts with."""
    for posix, windows in sorted(pairs, key=lambda pair: -len(pair[0])):
        if path == posix:
            return windows
        if path.startswith(posix) and (posix.endswith("/") or path[len(posix)] == "/"):
            return windows + path[len(posix):].replace("/", "\\")
    return path


def rewrite_line(line, pairs):
    """A line of the POSIX program's text output with its path in the Windows form: a header
    "==> PATH <==" or a failure "Veldrin: PATH: MESSAGE"; any other line as it is."""
    header = re.fullmatch(r"==> (.*) <==", line)
    if header:
        return f"==> {rewrite_path(header.group(1), pairs)} <=="
    head, separator, message = line.rpartition(": ")
    if not separator or not head.startswith("Veldrin: "):
        return line
    return f"Veldrin: {rewrite_path(head[len('Veldrin: '):], pairs)}: {message}"


def rewrite_text(out, err, pairs):
    return tuple("".join(rewrite_line(line, pairs) + end for line, end in lines_of(text)) for text in (out, err))


def lines_of(text):
    """Each line and its end ("" for a last line without one)."""
    for line in text.splitlines(keepends=True):
        yield (line[:-1], "\n") if line.endswith("\n") else (line, "")


def differing_lines(got, want, numbered=True):
    got_lines, want_lines = got.split("\n"), want.split("\n")
    if len(got_lines) != len(want_lines):
        return [f"Windows writes {len(got_lines)} lines, POSIX {len(want_lines)}"]
    return [(f"line {number}: " if numbered else "") + f"Windows {g!r}, POSIX {w!r}"
            for number, (g, w) in enumerate(zip(got_lines, want_lines), 1) if g != w]


class Comparison:
    def __init__(self, notes):
        self.notes = notes

    def text(self, name, posix, windows, pairs, loose_utf8=False):
        """Text output: the same bytes once the POSIX paths are rewritten; the listing's known
        differences between the two builds of the library allowed and reported."""
        want_out, want_err = rewrite_text(*posix.text(), pairs)
        got_out, got_err = windows.text()
        if NEGATIVE_NAN[0] in want_out:
            want_out = want_out.replace(*NEGATIVE_NAN)
            self.note(name, f"a negative not-a-number is {NEGATIVE_NAN[1].strip()!r} (POSIX "
                            f"{NEGATIVE_NAN[0].strip()!r})")
        self.same(name, "standard output", got_out, want_out, loose_utf8)
        self.same(name, "standard error", got_err, want_err, False)
        if windows.status != posix.status:
            raise Failed(f"exit status {windows.status}, POSIX {posix.status}")

    def same(self, name, stream, got, want, loose_utf8):
        if got == want:
            return
        if loose_utf8 and got.replace(REPLACEMENT, "") == want.replace(REPLACEMENT, ""):
            self.note(name, "ill-formed UTF-8 in a listing's names and texts is replaced by Windows' own "
                            "conversion, with fewer U+FFFD: " + "; ".join(differing_lines(got, want, numbered=False)))
            return
        raise Failed(f"{stream}: " + "; ".join(differing_lines(got, want)[:6]))

    def json(self, name, posix, windows, pairs):
        """JSON Lines: every line parsed, the objects equal once the POSIX paths are rewritten."""
        got = parse_lines(windows.out, "Windows")
        want = parse_lines(posix.out, "POSIX")
        for value in want:
            value["path"] = rewrite_path(value["path"], pairs)
        if len(got) != len(want):
            raise Failed(f"{len(got)} JSON lines, POSIX {len(want)}")
        for number, (g, w) in enumerate(zip(got, want), 1):
            if g != w:
                raise Failed(f"JSON line {number} differs: Windows {json.dumps(g)[:300]}, POSIX {json.dumps(w)[:300]}")
        if windows.err != posix.err or windows.status != posix.status:
            raise Failed(f"standard error {windows.err!r} and status {windows.status}, POSIX {posix.err!r} and "
                         f"{posix.status}")

    def csv(self, name, posix, windows, pairs):
        """CSV: every row read with Python's csv module, the rows equal once the POSIX paths (the first
        cell) are rewritten; lines end in CRLF in both, as the same core writes them."""
        got = parse_csv(windows.out, "Windows")
        want = parse_csv(posix.out, "POSIX")
        for row in want[1:]:
            row[0] = rewrite_path(row[0], pairs)
        if len(got) != len(want):
            raise Failed(f"{len(got)} CSV rows, POSIX {len(want)}")
        for number, (g, w) in enumerate(zip(got, want), 1):
            if g != w:
                raise Failed(f"CSV row {number} differs: Windows {g!r:.300}, POSIX {w!r:.300}")
        if windows.out.count(b"\r\n") != posix.out.count(b"\r\n") or not windows.out.endswith(b"\r\n"):
            raise Failed("the CSV's lines do not end in CRLF as the POSIX program's do")
        if windows.err != posix.err or windows.status != posix.status:
            raise Failed(f"standard error {windows.err!r} and status {windows.status}, POSIX {posix.err!r} and "
                         f"{posix.status}")

    def output(self, form, name, posix, windows, pairs):
        """The comparison of the form: "text", "json" or "csv"."""
        if form == "json":
            self.json(name, posix, windows, pairs)
        elif form == "csv":
            self.csv(name, posix, windows, pairs)
        else:
            self.text(name, posix, windows, pairs, loose_utf8=True)

    def note(self, name, text):
        """A difference or a finding, once, with the cases it was seen in."""
        self.notes.setdefault(text, [])
        if name not in self.notes[text]:
            self.notes[text].append(name)


def parse_lines(out, who):
    if out and not out.endswith(b"\n"):
        raise Failed(f"{who}'s JSON output does not end with a line end")
    values = []
    for number, line in enumerate(out.decode("utf-8").split("\n")[:-1], 1):
        try:
            values.append(json.loads(line))
        except json.JSONDecodeError as error:
            raise Failed(f"{who}'s JSON line {number} does not parse: {error}: {line[:200]!r}")
    return values


def parse_csv(out, who):
    """The rows of a CSV output, its header first."""
    try:
        rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline=""), strict=True))
    except (csv.Error, UnicodeDecodeError) as error:
        raise Failed(f"{who}'s CSV does not parse: {error}")
    if not rows or rows[0][:5] != ["path", "index", "name", "type", "value"]:
        raise Failed(f"{who}'s CSV has no header: {out[:200]!r}")
    return rows


# The option of each output form.
FORM_OPTIONS = {"text": [], "json": ["--json"], "csv": ["--csv"]}


def build_tree(maps, work):
    """Folders made of the generated maps: names outside any ANSI code page (and beyond UTF-16's first
    plane), maps in any case of ".gbx", files that are not maps, a link to a folder (not followed) and
    one to a map (read), and a map whose path passes 259 characters in its Windows form."""
    def put(relative, source):
        target = work / "tree" / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(maps / f"{source}.Map.Gbx", target)

    put("B.GBX", "example")
    put("a.Map.Gbx", "class-id")
    put("a/z.gbx", "numbers")
    put("a/inner/y.Gbx", "stopped-array")
    put("Café 地図.Map.Gbx", "example")
    put("Ωmega/ü.GBX", "stopped-class")
    put("\U0001F3C1 finish.gbx", "no-variables")
    put("broken.gbx", "only-magic")
    put("c.Map.Gbx.txt", "example")
    (work / "tree" / "notes.txt").write_text("not a map\n")
    (work / "elsewhere").mkdir(exist_ok=True)
    shutil.copyfile(maps / "class-id.Map.Gbx", work / "elsewhere" / "far.gbx")
    (work / "tree" / "linked").symlink_to(work / "elsewhere", target_is_directory=True)
    (work / "tree" / "link.gbx").symlink_to(work / "elsewhere" / "far.gbx")
    deep = pathlib.Path("deep")
    while len(windows_form(work / "tree" / deep)) < 300:
        deep = deep / ("d" * 60)
    put(deep / "long.Map.Gbx", "example")
    long_map = pathlib.Path("tree") / deep / "long.Map.Gbx"
    if len(windows_form(work / long_map)) <= MAX_PATH_CHARACTERS:
        raise Failed("the long map's path is not longer than 259 characters")

    many = work / "many"  # far more output than a pipe holds
    many.mkdir()
    for number in range(40):
        shutil.copyfile(maps / "full-listing.Map.Gbx", many / f"m{number:03}.gbx")
    return long_map


def each_map_alone(programs, compare):
    """One map and no option: exactly what the POSIX program prints for it, for every map."""
    for name in MAPS:
        posix, windows, pairs = programs.both([Path(f"maps/{name}.Map.Gbx")])
        try:
            compare.text(f"alone {name}", posix, windows, pairs, loose_utf8=(name == "ill-formed-utf8"))
        except Failed as failure:
            raise Failed(f"{name}: {failure}")


def all_maps(programs, compare, jobs, form):
    operands = [Path(f"maps/{name}.Map.Gbx") for name in MAPS]
    posix, windows, pairs = programs.both([*jobs, *FORM_OPTIONS[form], *operands])
    compare.output(form, f"all maps {' '.join(jobs) or 'default jobs'}", posix, windows, pairs)


def tree_walk(programs, compare, operand, jobs, form):
    posix, windows, pairs = programs.both(["-r", *jobs, *FORM_OPTIONS[form], operand])
    if not posix.out:
        raise Failed("the POSIX program listed nothing")
    name = f"-r {operand.relative}"
    if form == "text":
        compare.text(name, posix, windows, pairs)
    else:
        compare.output(form, name, posix, windows, pairs)


def usage_and_help(programs, compare):
    """The usage line, the help and the version name the program: veldrin-cli."""
    for words in ([], [""]):
        posix, windows, _ = programs.both(words)
        want = posix.err.replace(b"Usage: veldrin ", b"Usage: veldrin-cli ")
        if posix.err != b"Veldrin: Usage: veldrin [OPTION]... [--] MAP...\n" or windows.err != want:
            raise Failed(f"{words}: standard error {windows.err!r}, POSIX {posix.err!r}")
        if windows.out or windows.status != posix.status:
            raise Failed(f"{words}: standard output {windows.out!r}, status {windows.status}")
    posix, windows, _ = programs.both(["--help"])
    if windows.out != posix.out.replace(b"Usage: veldrin ", b"Usage: veldrin-cli ", 1) or windows.status != 0:
        raise Failed(f"--help: {windows.out[:200]!r}, status {windows.status}")
    posix, windows, _ = programs.both(["--version", "whatever"])
    if windows.out != posix.out.replace(b"veldrin ", b"veldrin-cli ", 1) or windows.status != 0:
        raise Failed(f"--version: {windows.out!r}, POSIX {posix.out!r}")
    compare.note("usage", "the usage line, the help's first line and the version name veldrin-cli, "
                          "not veldrin")


BAD_OPTIONS = [
    ["--bogus", "M"], ["M", "-x"], ["-rx", "M"], ["-j", "0", "M"], ["--jobs=two", "M"], ["-j", "-3", "M"],
    ["-j", "1025", "M"], ["--jobs=", "M"], ["M", "--jobs"], ["M", "-j"], ["--json=yes", "M"],
    ["--re=1", "M"], ["--help=3"], ["--j", "M"], ["--verb"], ["--csv", "--json", "M"], ["--csv=1", "M"],
]


def bad_options(programs, compare):
    """getopt_long's words are the same on both (GNU's and MinGW-w64's): the same line, status 2."""
    for words in BAD_OPTIONS:
        words = [Path("maps/example.Map.Gbx") if word == "M" else word for word in words]
        posix, windows, pairs = programs.both(words)
        if posix.status != 2:
            raise Failed(f"{words}: the POSIX program's status is {posix.status}")
        compare.text("bad options", posix, windows, pairs)


def options_anywhere(programs, compare):
    """Options after operands, "--" before an operand that looks like one, abbreviations, and operands that
    reach the program as they are: no wildcard is expanded, enclosing double quotes are removed."""
    cases = [
        [Path("maps/example.Map.Gbx"), "--jobs", "3", Path("maps/class-id.Map.Gbx"), "--rec"],
        ["--", "-r"],
        ["-r", "--", Path("maps/example.Map.Gbx")],
        [Path("maps/*.Map.Gbx")],
        [Path('"maps/example.Map.Gbx"')],
    ]
    for words in cases:
        posix, windows, pairs = programs.both(words)
        compare.text("options", posix, windows, pairs)


def standard_input(programs, compare):
    """"-" reads a map from standard input: a file (with a map before it), and a pipe."""
    posix, windows, pairs = programs.both(["-"], stdin_path="maps/example.Map.Gbx")
    compare.text("stdin file", posix, windows, pairs)
    posix, windows, pairs = programs.both([Path("maps/class-id.Map.Gbx"), "-"], stdin_path="maps/large-body.Map.Gbx")
    compare.text("stdin file after a map", posix, windows, pairs)
    piped = (programs.work / "maps" / "example.Map.Gbx").read_bytes()
    posix, windows, pairs = programs.both(["--json", "-"], stdin_bytes=piped)
    compare.json("stdin pipe", posix, windows, pairs)
    posix, windows, pairs = programs.both(["--csv", "-", Path("maps/only-magic.Map.Gbx")], stdin_bytes=piped)
    compare.csv("stdin pipe csv", posix, windows, pairs)
    posix, windows, pairs = programs.both(["-"], stdin_bytes=piped[:-1])
    compare.text("stdin pipe cut short", posix, windows, pairs)


def closed_output(programs, compare):
    """A reader that goes away after the first byte: the run ends quietly with status 1, as on POSIX."""
    posix_args, windows_args, _ = programs.arguments(["-r", "-j", "2", Path("many")])
    for who, command in (("POSIX", [str(programs.posix), *posix_args]),
                         ("Windows", ["wine", str(programs.exe), *windows_args])):
        started = time.monotonic()
        process = subprocess.Popen(command, cwd=programs.work, env=programs.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            process.stdout.read(1)
            process.stdout.close()
            err = process.stderr.read()
            status = process.wait(timeout=RUN_SECONDS)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        if err or status != 1:
            raise Failed(f"{who}: status {status}, standard error {err[:200]!r}")
        compare.note("closed output", f"{who}: a closed standard output ends the run with status 1, quietly, "
                                      f"after {time.monotonic() - started:.1f} s")


def held_open(programs, compare, helper):
    """A map that another program holds open for writing cannot be read on Windows (read sharing only)."""
    held = programs.work / "held.Map.Gbx"
    shutil.copyfile(programs.work / "maps" / "example.Map.Gbx", held)
    holder = subprocess.Popen(["wine", str(helper), "hold-open", windows_form(held)], env=programs.env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        if holder.stdout.readline() != b"held\n":
            raise Failed("the helper could not hold the map open")
        posix, windows, _ = programs.both([Path("held.Map.Gbx")])
    finally:
        holder.stdin.close()
        holder.wait(timeout=RUN_SECONDS)
    if windows.err != b"Veldrin: Could not open input file.\n" or windows.out or windows.status != 1:
        raise Failed(f"standard error {windows.err!r}, status {windows.status}")
    if posix.status != 0:
        raise Failed(f"the POSIX program's status is {posix.status}")
    compare.note("held open", "a map held open for writing by another program cannot be opened "
                              "(Could not open input file.); POSIX has no share modes and lists it")


def console_run(programs, command):
    """Runs the program in a console: Wine makes one of a pseudo-terminal (200 columns wide, so that no
    line wraps) and shows what the program writes to it on the terminal, in UTF-8. Returns the text with
    the terminal's escape sequences and carriage returns taken out."""
    return terminal_run(programs, ["wine", *command])


def terminal_run(programs, command):
    """Runs a command on a pseudo-terminal; returns what it shows, as console_run does."""
    main, secondary = pty.openpty()
    fcntl.ioctl(secondary, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
    process = subprocess.Popen(command, cwd=programs.work, env=programs.env,
                               stdin=secondary, stdout=secondary, stderr=secondary)
    os.close(secondary)
    shown = b""
    deadline = time.monotonic() + RUN_SECONDS
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([main], [], [], 1.0)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            try:
                piece = os.read(main, 65536)
            except OSError:  # the terminal's other side is closed: the program has ended
                break
            if not piece:
                break
            shown += piece
        status = process.wait(timeout=RUN_SECONDS)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(main)
    text = ESCAPE.sub("", shown.decode("utf-8", errors="replace")).replace("\r", "")
    return PROGRESS.sub("", text), status


def console(programs, compare, code_page):
    """In a console the text is written as UTF-16 (WriteConsoleW): names and texts outside the console's
    code page show as they are. Standard output and error go to the same console, in the order written,
    as the POSIX program's do into one pipe."""
    cases = [
        [Path("maps/example.Map.Gbx")],
        [Path("tree/Café 地図.Map.Gbx"), Path("maps/missing.Map.Gbx"), Path("tree/Ωmega/ü.GBX")],
    ]
    for words in cases:
        posix_args, windows_args, pairs = programs.arguments(words)
        merged = subprocess.run([str(programs.posix), *posix_args], cwd=programs.work, env=programs.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=RUN_SECONDS)
        want, _ = rewrite_text(merged.stdout.decode("utf-8"), "", pairs)
        got, status = console_run(programs, [str(programs.exe), *windows_args])
        if got != want or status != merged.returncode:
            raise Failed(f"the console shows {got!r} (status {status}), expected {want!r} "
                         f"(status {merged.returncode})")
    # Control characters of names and texts show escaped, as the POSIX program shows them on a terminal.
    posix_args, windows_args, pairs = programs.arguments([Path("maps/control-characters.Map.Gbx")])
    want, posix_status = terminal_run(programs, [str(programs.posix), *posix_args])
    got, status = console_run(programs, [str(programs.exe), *windows_args])
    if "\\x1B[31m" not in want or got != want or status != posix_status:
        raise Failed(f"the console shows {got!r} (status {status}), the POSIX program on a terminal {want!r} "
                     f"(status {posix_status})")
    compare.note("console", f"names and texts outside the console's code page ({code_page}) show right, "
                            "their control characters escaped")


def console_code_page(programs):
    """The code page of the console Wine makes; the console case means most where it is not UTF-8."""
    shown, _ = console_run(programs, ["cmd", "/c", "chcp"])
    match = re.search(r"(\d+)", shown)
    return match.group(1) if match else "unknown"


def program_case(programs):
    """A console program, with no DLL beyond Windows' own, the asInvoker manifest and a version resource."""
    headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(programs.exe)], capture_output=True,
                             timeout=RUN_SECONDS).stdout.decode()
    if "(Windows CUI)" not in headers:
        raise Failed("veldrin-cli.exe is not a console-subsystem program")
    dlls = {line.split(":", 1)[1].strip().lower() for line in headers.splitlines() if "DLL Name:" in line}
    if not dlls or dlls - WINDOWS_DLLS:
        raise Failed(f"veldrin-cli.exe needs DLLs beyond Windows' own: {sorted(dlls - WINDOWS_DLLS)}")
    manifest = helper_text(programs, "manifest", windows_form(programs.exe))
    namespace = "{urn:schemas-microsoft-com:asm.v3}"
    levels = [(level.get("level"), level.get("uiAccess"))
              for level in ElementTree.fromstring(manifest).iter(namespace + "requestedExecutionLevel")]
    if levels != [("asInvoker", "false")]:
        raise Failed(f"the manifest asks for {levels}, expected level asInvoker and UI access false")
    version = helper_text(programs, "version", windows_form(programs.exe))
    posix_version = subprocess.run([str(programs.posix), "--version"], capture_output=True).stdout.decode().split()[1]
    fields = dict(line.split("=", 1) for line in version.splitlines())
    want = {"FileVersion": posix_version, "ProductVersion": posix_version, "OriginalFilename": "veldrin-cli.exe"}
    if any(fields.get(key) != value for key, value in want.items()):
        raise Failed(f"the version resource holds {fields}, expected {want}")


def helper_text(programs, *words):
    result = subprocess.run(["wine", str(programs.helper), *words], env=programs.env, capture_output=True,
                            timeout=RUN_SECONDS)
    if result.returncode != 0:
        raise Failed(f"the helper found nothing for {words}")
    return result.stdout.decode("utf-8")


RELAY_CALL = re.compile(r'^[0-9a-f]+:Call KERNEL32\.(\w+)\([0-9a-f]+ L"((?:[^"\\]|\\.)*)"(\.\.\.)?')
TRACED = ["CreateFileW", "FindFirstFileExW", "GetFileAttributesW"]


def long_form(programs, long_map):
    """Wine itself takes paths past 259 characters in either form, so the form is checked in the calls:
    every path the program hands to Windows is in the long form ("\\\\?\\") or at most 259 characters in
    full (the folder's, and the map's, when taken one by one)."""
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/d",
                    ";".join(TRACED), "/f"], env=programs.env, capture_output=True, check=True, timeout=RUN_SECONDS)
    cwd = windows_form(programs.work)
    long_calls = set()
    for args in (["-r", "tree\\deep"], [windows_form(long_map)]):
        traced = subprocess.run(["wine", str(programs.exe), *args], cwd=programs.work,
                                env=dict(programs.env, WINEDEBUG="+relay"), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=RUN_SECONDS)
        if traced.returncode != 0:
            raise Failed(f"{args}: status {traced.returncode}")
        for line in traced.stderr.decode("utf-8", errors="replace").splitlines():
            call = RELAY_CALL.match(line)
            if not call:
                continue
            name, path, cut = call.group(1), re.sub(r"\\(.)", r"\1", call.group(2)), call.group(3)
            if path.startswith("\\\\?\\"):
                long_calls.add(name)
                continue
            full = path if re.match(r"^[A-Za-z]:\\", path) else cwd + "\\" + path
            if cut or len(full) > MAX_PATH_CHARACTERS:
                raise Failed(f"{name} was handed {path!r}, longer than 259 characters in full, not in the long form")
    if long_calls != set(TRACED):
        raise Failed(f"only {sorted(long_calls)} were handed paths in the long form, expected {TRACED}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", type=pathlib.Path, required=True)
    parser.add_argument("--posix", type=pathlib.Path, required=True)
    parser.add_argument("--helper", type=pathlib.Path, required=True)
    parser.add_argument("--maps", type=pathlib.Path, required=True)
    parser.add_argument("--work", type=pathlib.Path, required=True)
    parser.add_argument("--case", action="append", help="run only the cases named (repeatable)")
    args = parser.parse_args()
    if not os.environ.get("WINEPREFIX"):
        sys.exit("WINEPREFIX is not set: run this by tests/windows/check, which makes a Wine prefix for the run;"
                 " it never runs in the user's own prefix (~/.wine)")
    args.exe, args.posix, args.helper = args.exe.resolve(), args.posix.resolve(), args.helper.resolve()
    work = args.work.resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    shutil.copytree(args.maps, work / "maps")
    long_map = build_tree(args.maps, work)

    # One Wine session for the whole run, started apart: the server and the session's own processes that
    # a run starts inherit the run's output pipes, and hold them open for seconds after it has ended.
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "--kill"], env=env, **quiet)
    subprocess.run(["wineserver", "--wait"], env=env, **quiet)
    subprocess.run(["wineserver", "--persistent"], env=env, check=True, **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, timeout=RUN_SECONDS, **quiet)

    programs = Programs(args, work)
    notes = {}
    compare = Comparison(notes)
    tree, absolute = Path("tree"), Path("tree", absolute=True)
    jobs = [("program", lambda: program_case(programs)),
            ("each map alone", lambda: each_map_alone(programs, compare))]
    for form in FORM_OPTIONS:
        for j in ([], ["-j", "1"]):
            label = " ".join(j) or "default jobs"
            jobs.append((f"all maps {form} {label}", lambda j=j, form=form: all_maps(programs, compare, j, form)))
            jobs.append((f"-r tree {form} {label}", lambda j=j, form=form: tree_walk(programs, compare, tree, j, form)))
        jobs.append((f"-r absolute tree {form}", lambda form=form: tree_walk(programs, compare, absolute, [], form)))
    jobs += [
        ("-r with a separator at the end",
         lambda: tree_walk(programs, compare, Path("tree/", windows="tree\\"), [], "text")),
        ("long path alone", lambda: compare.text("long path", *programs.both([Path(str(long_map))]))),
        ("long path json", lambda: compare.json("long path", *programs.both(["--json", Path(str(long_map))]))),
        ("long path csv", lambda: compare.csv("long path", *programs.both(["--csv", Path(str(long_map))]))),
        ("usage, help, version", lambda: usage_and_help(programs, compare)),
        ("bad options", lambda: bad_options(programs, compare)),
        ("options and operands", lambda: options_anywhere(programs, compare)),
        ("standard input", lambda: standard_input(programs, compare)),
        ("closed standard output", lambda: closed_output(programs, compare)),
        ("held open", lambda: held_open(programs, compare, args.helper)),
        ("console", lambda: console(programs, compare, console_code_page(programs))),
        ("long form in the calls", lambda: long_form(programs, long_map)),
    ]
    if args.case:
        jobs = [(name, job) for name, job in jobs if name in args.case]
    passed = failed = 0
    for name, job in jobs:
        started = time.monotonic()
        try:
            job()
            passed += 1
            print(f"PASS {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except (Failed, subprocess.TimeoutExpired, OSError, ValueError, KeyError) as fault:
            failed += 1
            print(f"FAIL {name}: {fault}", flush=True)

    subprocess.run(["wineserver", "--kill"], env=env, **quiet)

    print("\nWhere veldrin-cli.exe and the POSIX program differ, and notes:")
    for text, names in notes.items():
        print(f"  {text} [{', '.join(names)}]")
    print(f"cli-e2e: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
