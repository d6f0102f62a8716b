# SPDX-License-Identifier: GPL-2.0-or-later
# The installed package as a user meets it: the wheel's module (not the source tree), its versions,
# its type information and documentation, and an extension that needs only the C library.
import inspect
import os
import pydoc
import shutil
import subprocess
from pathlib import Path

import pytest

import veldrin
from conftest import EXAMPLE, in_virtual_environment


def test_the_installed_wheel_is_imported():
    assert in_virtual_environment(), f"veldrin comes from {veldrin.__file__}, not the venv"
    assert "site-packages" in Path(veldrin.__file__).parts


def test_versions_are_the_header_and_the_library():
    header = (Path(__file__).resolve().parents[2] / "include" / "veldrin.h").read_text(encoding="utf-8")
    assert f'#define VELDRIN_VERSION_STRING "{veldrin.__version__}"' in header
    assert veldrin.library_version == veldrin.__version__


def test_type_information_and_docstrings_are_installed():
    package = Path(veldrin.__file__).parent
    assert (package / "py.typed").is_file()
    assert (package / "_veldrin.pyi").is_file()
    for function in (veldrin.read, veldrin.read_many, veldrin.walk):
        assert inspect.signature(function).return_annotation is not inspect.Signature.empty
        assert len(inspect.getdoc(function)) > 200
    for cls in (veldrin.Map, veldrin.Variable, veldrin.MapError):
        assert inspect.getdoc(cls)
    text = pydoc.render_doc(veldrin.read, renderer=pydoc.plaintext)
    assert "body_limit" in text and "MapError" in text


def test_extension_is_abi3_and_needs_only_the_c_library():
    extension = Path(veldrin._veldrin.__file__)
    assert extension.name == "_veldrin.abi3.so"
    if shutil.which("readelf") is None:
        pytest.skip("readelf is not installed")
    dynamic = subprocess.run(["readelf", "-d", str(extension)], capture_output=True, text=True, check=True).stdout
    needed = {line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line}
    # glibc's loader is there for thread-local storage (__tls_get_addr), part of the C library.
    assert needed <= {"libc.so.6", "libm.so.6", "libpthread.so.0", "ld-linux-x86-64.so.2"}, needed
    symbols = subprocess.run(["readelf", "--dyn-syms", "-W", str(extension)], capture_output=True, text=True,
                             check=True).stdout
    exported = {line.split()[-1] for line in symbols.splitlines()
                if " GLOBAL " in line and " UND " not in line and "DEFAULT" in line}
    assert exported == {"PyInit__veldrin"}


def test_the_example_map_reads():
    listed = veldrin.read(EXAMPLE)
    assert listed.count == 13 and listed.complete
    assert listed["MapName"].value == "Côte d'Azur — 山の道"
    assert listed.listing.startswith("Number of variables: 13\nMapName (Text): ")
