#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The Windows installer under Wine, as a map maker installs, upgrades and removes it.

Before: the user has a PATH of their own and a program of their own for .gbx files. The MSI is installed
silently (msiexec /i /qn); then the installed files must be the shipped ones, the right-click entry a verb
of .gbx files whose command, run exactly as registered with a map's path, shows that map's listing (its
box read, photographed and compared with the POSIX program's listing, as in e2e.py), with no ProgID and
the user's program for .gbx files untouched; "Installed apps" has one entry with publisher, version, size
and uninstaller; the user's PATH is theirs with the install folder appended, and a new console finds
veldrin-cli. A newer version (the same build under a higher version, with the web page) installed over
it replaces it in place: one entry, the new files, the folder once on the PATH. Its removal (msiexec /x)
leaves nothing: no file or folder, no registry value or key, no entry, and the PATH exactly the user's.
Last, the same without a PATH of the user's: the installer makes one and removal deletes it.

Run by tests/windows/check inside xvfb-run, with WINEPREFIX set to the run's prefix.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import time

import e2e

ROOT = pathlib.Path(__file__).resolve().parents[2]
VERB_KEY = r"HKCU\Software\Classes\SystemFileAssociations\.gbx\shell\Veldrin.ShowScriptMetadata"
ASSOCIATIONS = r"HKCU\Software\Classes\SystemFileAssociations"
OWN_KEY = r"HKCU\Software\Veldrin"
ENVIRONMENT = r"HKCU\Environment"
USER_GBX = r"HKCU\Software\Classes\.gbx"
USER_GBX_PROGRAM = "MapEditor.Map"  # stands for the game's editor, which a double click opens
USER_PATH = r"C:\Tools;%USERPROFILE%\bin"
UNINSTALL_KEYS = [r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"]
PUBLISHER = "The Veldrin developers"
REG_LINE = re.compile(r"^    (.*?)    (REG_\w+)    ?(.*)$")


class Failed(Exception):
    pass


def run(command, **kwargs):
    return subprocess.run([str(part) for part in command], capture_output=True, timeout=300, **kwargs)


class Registry:
    """The prefix's registry through Wine's reg.exe."""

    def query(self, key, recurse=False):
        """{key: {value name: (type, data)}} for key (and, recursing, each key below it), or {} when the key
        does not exist."""
        result = run(["wine", "reg", "query", key] + (["/s"] if recurse else []))
        if result.returncode != 0:
            return {}
        keys, current = {}, None
        for line in result.stdout.decode("utf-8", errors="replace").replace("\r", "").splitlines():
            value = REG_LINE.match(line)
            if value and current is not None:
                keys[current][value.group(1)] = (value.group(2), value.group(3))
            elif line.startswith("HKEY_"):
                current = line.strip()
                keys[current] = {}
        return keys

    def values(self, key):
        return next(iter(self.query(key).values()), None)

    def add(self, key, name, kind, data):
        result = run(["wine", "reg", "add", key] + (["/v", name] if name else ["/ve"]) + ["/t", kind, "/d", data, "/f"])
        if result.returncode != 0:
            raise Failed(f"cannot set {key} {name}: {result.stderr.decode()}")

    def delete_value(self, key, name):
        run(["wine", "reg", "delete", key, "/v", name, "/f"])


class Installer:
    def __init__(self, args, registry, notes, version):
        self.args = args
        self.version = version
        self.registry = registry
        self.notes = notes
        self.env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        local = run(["wine", "cmd", "/c", "echo", "%LOCALAPPDATA%"]).stdout.decode().strip()
        self.local = pathlib.Path(run(["winepath", "-u", local]).stdout.decode().strip())
        self.windows_folder = local + r"\Programs\Veldrin"
        self.folder = self.local / "Programs" / "Veldrin"

    def msiexec(self, action, msi, log_name):
        log = self.args.out / f"{log_name}.log"
        started = time.monotonic()
        result = run(["wine", "msiexec", action, e2e.windows_path(msi), "/qn", "/l*v", e2e.windows_path(log)])
        if result.returncode != 0:
            raise Failed(f"msiexec {action} {msi.name} gave status {result.returncode} (log: {log})")
        self.notes.append(f"msiexec {action} {msi.name}: {time.monotonic() - started:.1f} s")

    def files(self):
        """The installed files, relative to the install folder, with their bytes."""
        if not self.folder.exists():
            return {}
        return {str(path.relative_to(self.folder)): path.read_bytes()
                for path in sorted(self.folder.rglob("*")) if path.is_file()}

    def entries(self):
        """Every "Installed apps" entry named Veldrin."""
        found = []
        for root in UNINSTALL_KEYS:
            for key, values in self.registry.query(root, recurse=True).items():
                if values.get("DisplayName", (None, None))[1] == "Veldrin":
                    found.append((key, values))
        return found

    def user_path(self):
        """The user's PATH as (type, text); value names are the same in any case."""
        found = [value for name, value in (self.registry.values(ENVIRONMENT) or {}).items() if name.upper() == "PATH"]
        return found[0] if found else None

    def console_finds_cli(self):
        """veldrin-cli as a new console finds it: by name alone, from a folder of its own."""
        result = run(["wine", "cmd", "/c", "veldrin-cli", "--version"], cwd=self.args.work)
        return result.returncode, result.stdout.decode().replace("\r", "").strip()


def stage_files(stage):
    return {str(path.relative_to(stage)): path.read_bytes() for path in sorted(stage.rglob("*")) if path.is_file()}


def expect(what, got, want):
    if got != want:
        raise Failed(f"{what}: {got!r}, expected {want!r}")


def check_files(installer, stage):
    got, want = installer.files(), stage_files(stage)
    if got.keys() != want.keys():
        raise Failed(f"installed {sorted(got)}, shipped {sorted(want)}")
    differing = [name for name in got if got[name] != want[name]]
    if differing:
        raise Failed(f"installed files differ from the shipped ones: {differing}")
    return f"{len(got)} files"


def check_right_click_entry(installer):
    registry = installer.registry
    verb = registry.values(VERB_KEY)
    expect("the verb's text", (verb or {}).get("(Default)"), ("REG_SZ", "Show script metadata"))
    command = (registry.values(VERB_KEY + r"\command") or {}).get("(Default)")
    expect("the verb's command", command, ("REG_SZ", f'"{installer.windows_folder}\\Veldrin.exe" "%1"'))
    # No default verb among .gbx's verbs, no ProgID of ours, and the user's program for .gbx files kept.
    shell = registry.values(ASSOCIATIONS + r"\.gbx\shell") or {}
    expect("the default verb of .gbx files", shell.get("(Default)", ("", ""))[1], "")
    expect("the program of .gbx files", (registry.values(USER_GBX) or {}).get("(Default)"), ("REG_SZ", USER_GBX_PROGRAM))
    classes = run(["wine", "reg", "query", r"HKCU\Software\Classes"]).stdout.decode(errors="replace")
    ours = [line.strip() for line in classes.splitlines() if "veldrin" in line.lower()]
    expect("keys of Veldrin among the classes", ours, [])
    return command[1]


def size_kib(stage):
    """What the build tells "Installed apps" of the shipped files: their bytes in KiB, rounded up."""
    return str((sum(len(data) for data in stage_files(stage).values()) + 1023) // 1024)


def check_entry(installer, version, stage):
    entries = installer.entries()
    if len(entries) != 1:
        raise Failed(f"{len(entries)} entries named Veldrin in Installed apps: {[key for key, _ in entries]}")
    key, values = entries[0]
    expect("the entry's publisher", values.get("Publisher"), ("REG_SZ", PUBLISHER))
    expect("the entry's version", values.get("DisplayVersion"), ("REG_SZ", version))
    uninstall = values.get("UninstallString", ("", ""))[1]
    if "msiexec" not in uninstall.lower() or key.rsplit("\\", 1)[1] not in uninstall:
        raise Failed(f"the entry's uninstaller is {uninstall!r}")
    # Wine shows the package's ARPSIZE as Size and leaves EstimatedSize, which Windows computes, at 0.
    expect("the entry's size", values.get("Size"), ("REG_SZ", size_kib(stage)))
    if values.get("EstimatedSize", ("", ""))[0] != "REG_DWORD":
        raise Failed(f"the entry has no estimated size: {values.get('EstimatedSize')}")
    return f"{key.rsplit(chr(92), 1)[1]}, version {version}, size {values['Size'][1]} KiB"


def check_path(installer, before):
    appended = installer.windows_folder if before is None else before[1] + ";" + installer.windows_folder
    kind = "REG_EXPAND_SZ" if before is None else before[0]
    expect("the user's PATH", installer.user_path(), (kind, appended))
    cli = installer.console_finds_cli()
    # The programs say the version they were built with, which the newer installer's override leaves.
    expect("veldrin-cli --version in a new console", cli, (0, f"veldrin-cli {installer.version}"))
    return f"PATH {appended!r}, veldrin-cli found"


def open_with_right_click(installer, command, notes):
    """Runs the registered command with a map's path in place of %1, as Explorer starts the verb."""
    example = installer.args.maps / "example.Map.Gbx"
    line = command.replace("%1", e2e.windows_path(example))

    class Verb(e2e.Wine):
        def start(self, tail_args):
            return subprocess.Popen(["wine", str(self.helper), "run-command", line], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)

    wine = Verb(installer.args)
    e2e.run_case(wine, installer.args, e2e.Case("right-click", [], [example]), notes)
    return f"{line} listed the map ({installer.args.out / 'right-click-1.png'})"


def newer_installer(args, version):
    """The same build as a higher version, with a web page: what an upgrade brings."""
    major, minor, patch = (int(number) for number in version.split("."))
    newer = f"{major}.{minor}.{patch + 1}"
    page = args.work / "veldrin.html"
    page.write_text("<!doctype html><title>Veldrin</title><p>The web page of a newer version.\n")
    result = run([ROOT / "packaging" / "windows" / "build-installer", "--version", newer, "--web-page", page,
                  args.build, args.work])
    if result.returncode != 0:
        raise Failed(f"cannot build the newer installer: {result.stderr.decode()}")
    stage = args.work / "newer-stage"
    run([ROOT / "packaging" / "windows" / "stage", args.build, stage, page]).check_returncode()
    return newer, args.work / f"Veldrin-{newer}-windows-x86_64.msi", stage


def check_removed(installer, before_path, programs_existed, associations):
    leftovers = []
    if installer.folder.exists():
        leftovers.append(f"the folder {installer.folder} with {sorted(installer.files())}")
    if (installer.local / "Programs").exists() != programs_existed:
        leftovers.append("%LOCALAPPDATA%\\Programs")
    if installer.registry.query(ASSOCIATIONS, recurse=True) != associations:
        leftovers.append(f"keys under {ASSOCIATIONS}: {sorted(installer.registry.query(ASSOCIATIONS, recurse=True))}")
    if installer.registry.query(OWN_KEY):
        leftovers.append(f"the key {OWN_KEY}")
    leftovers += [f"the entry {key}" for key, _ in installer.entries()]
    if installer.user_path() != before_path:
        leftovers.append(f"the PATH {installer.user_path()!r} instead of {before_path!r}")
    if (installer.registry.values(USER_GBX) or {}).get("(Default)") != ("REG_SZ", USER_GBX_PROGRAM):
        leftovers.append("a changed program for .gbx files")
    if installer.console_finds_cli()[0] == 0:
        leftovers.append("veldrin-cli still found by a new console")
    if leftovers:
        raise Failed("left behind: " + "; ".join(leftovers))


def keep_session(env):
    """One Wine session for the whole run, which saves each of the many short runs its start: the
    server and the background programs the first run starts are given no pipe to hold open."""
    e2e.restart_wine(env)
    for command in (["wineserver", "--persistent"], ["wine", "cmd", "/c", "exit", "0"]):
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--msi", type=pathlib.Path, required=True)
    parser.add_argument("--build", type=pathlib.Path, required=True, help="the Windows build folder")
    parser.add_argument("--helper", type=pathlib.Path, required=True)
    parser.add_argument("--posix", type=pathlib.Path, required=True)
    parser.add_argument("--maps", type=pathlib.Path, required=True)
    parser.add_argument("--out", type=pathlib.Path, required=True)
    args = parser.parse_args()
    if not os.environ.get("WINEPREFIX"):
        sys.exit("WINEPREFIX is not set: run this by tests/windows/check, which makes a Wine prefix for the run")
    args.out.mkdir(parents=True, exist_ok=True)
    args.work = args.out / "work"
    args.work.mkdir(exist_ok=True)
    args.exe = args.build / "Veldrin.exe"  # e2e's Wine and its boxes' comparison take these
    version = run([args.posix, "--version"]).stdout.decode().split()[1]
    notes = []
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    keep_session(env)
    try:
        e2e.check_display(e2e.Wine(args), notes)
    except (e2e.Failed, subprocess.TimeoutExpired) as fault:
        print(f"windows-installer: no test could run: {fault}", flush=True)
        return 1

    registry = Registry()
    installer = Installer(args, registry, notes, version)
    stage = args.work / "stage"
    # The installer ships the web page when one was built (build-installer's own rule).
    page = ROOT / "build-web" / "veldrin.html"
    run([ROOT / "packaging" / "windows" / "stage", args.build, stage, *([page] if page.is_file() else [])]).check_returncode()
    state = {}

    def before():
        registry.add(ENVIRONMENT, "PATH", "REG_EXPAND_SZ", USER_PATH)
        registry.add(USER_GBX, None, "REG_SZ", USER_GBX_PROGRAM)
        state["path"] = installer.user_path()
        state["programs"] = (installer.local / "Programs").exists()
        state["associations"] = registry.query(ASSOCIATIONS, recurse=True)
        if installer.files() or registry.query(VERB_KEY) or installer.entries():
            raise Failed("Veldrin is installed before the test installs it")
        return f"PATH {state['path']}, .gbx opened by {USER_GBX_PROGRAM}"

    def upgrade():
        newer, msi, newer_stage = newer_installer(args, version)
        installer.msiexec("/i", msi, "upgrade")
        state["newer"] = msi
        return "; ".join([check_files(installer, newer_stage), check_entry(installer, newer, newer_stage),
                          check_right_click_entry(installer), check_path(installer, state["path"])])

    def remove():
        installer.msiexec("/x", state["newer"], "remove")
        check_removed(installer, state["path"], state["programs"], state["associations"])
        return f"PATH back to {state['path'][1]!r}"

    def without_user_path():
        registry.delete_value(ENVIRONMENT, "PATH")
        installer.msiexec("/i", args.msi, "install-without-path")
        check_path(installer, None)
        installer.msiexec("/x", args.msi, "remove-without-path")
        check_removed(installer, None, state["programs"], state["associations"])
        return "the PATH made with the folder alone, and deleted again"

    steps = [
        ("before", before),
        ("install", lambda: installer.msiexec("/i", args.msi, "install")),
        ("files", lambda: check_files(installer, stage)),
        ("right-click entry", lambda: check_right_click_entry(installer)),
        ("installed apps", lambda: check_entry(installer, version, stage)),
        ("right-click command", lambda: open_with_right_click(installer, check_right_click_entry(installer), notes)),
        ("PATH and a new console", lambda: check_path(installer, state["path"])),
        ("upgrade", upgrade),
        ("removal", remove),
        ("removal without a PATH before", without_user_path),
    ]
    passed = failed = 0
    for name, step in steps:
        started = time.monotonic()
        try:
            detail = step()
            passed += 1
            print(f"PASS {name} ({time.monotonic() - started:.1f} s)" + (f": {detail}" if detail else ""), flush=True)
        except (Failed, e2e.Failed, subprocess.CalledProcessError, subprocess.TimeoutExpired) as fault:
            failed += 1
            print(f"FAIL {name}: {fault}", flush=True)
            break  # each step stands on the ones before it
    e2e.restart_wine(env)
    print("\nNotes:")
    for note in notes:
        print("  " + note)
    print(f"windows-installer: {passed} passed, {failed} failed, {len(steps) - passed - failed} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
