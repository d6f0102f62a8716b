# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the extension veldrin._veldrin (C++, stable ABI of CPython 3.9) in one of two ways:
#   static (default)  libveldrin compiled in, liblzo2 linked from VELDRIN_LZO2_PREFIX (a static,
#                     position-independent build: tools/build-lzo2 pic), the C++ runtime linked in:
#                     the wheel needs nothing but the C library;
#   shared            VELDRIN_LINK=shared: linked against the system's libveldrin.so.1 (Debian's
#                     python3-veldrin), VELDRIN_LIBRARY_DIR naming where it is found at build time.
# The C sources come from the repository around this folder, copied into libveldrin/ here so that an
# sdist carries them; an sdist is built from that copy.
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup

HERE = Path(__file__).resolve().parent
STAGED = HERE / "libveldrin"
REPOSITORY = HERE.parent
C_PARTS = ("include", "lib", "programs/output")


def stage_c_sources():
    """Copies the library's and the JSON writer's sources beside setup.py, afresh when the repository
    is there; an sdist already holds them."""
    if not (REPOSITORY / "include" / "veldrin.h").is_file():
        if not (STAGED / "include" / "veldrin.h").is_file():
            sys.exit("setup.py: neither the repository's sources nor libveldrin/ beside setup.py")
        return
    shutil.rmtree(STAGED, ignore_errors=True)
    for part in C_PARTS:
        shutil.copytree(REPOSITORY / part, STAGED / part, ignore=shutil.ignore_patterns("CMakeLists.txt", "*.map"))
    shutil.copyfile(REPOSITORY / "LICENSE", HERE / "LICENSE")


def version():
    header = (STAGED / "include" / "veldrin.h").read_text(encoding="utf-8")
    return re.search(r'#define VELDRIN_VERSION_STRING "([0-9.]+)"', header).group(1)


def relative(path):
    return os.path.relpath(path, HERE)


def library_sources():
    """libveldrin's portable sources and its POSIX platform file."""
    sources = sorted(str(path) for path in (STAGED / "lib").rglob("*.cpp")
                     if not path.name.startswith("platform_") or path.name == "platform_posix.cpp")
    return [relative(source) for source in sources]


def lzo2_flags():
    """liblzo2: the static PIC build under VELDRIN_LZO2_PREFIX, else whatever pkg-config finds."""
    prefix = os.environ.get("VELDRIN_LZO2_PREFIX")
    if prefix:
        return [os.path.join(prefix, "include")], [os.path.join(prefix, "lib", "liblzo2.a")], []
    print("setup.py: VELDRIN_LZO2_PREFIX is not set: linking the system's shared liblzo2", file=sys.stderr)
    flags = subprocess.run(["pkg-config", "--cflags-only-I", "--libs", "lzo2"], check=True, capture_output=True,
                           text=True).stdout.split()
    return [flag[2:] for flag in flags if flag.startswith("-I")], [], [flag for flag in flags if not flag.startswith("-I")]


def extension():
    shared = os.environ.get("VELDRIN_LINK", "static") == "shared"
    output = STAGED / "programs" / "output"
    sources = ["src/veldrin/_veldrin.cpp", relative(output / "map_json.cpp"), relative(output / "output_sink.cpp")]
    include_dirs = [relative(STAGED / "include"), relative(STAGED / "programs" / "output")]
    compile_args = ["-std=c++20", "-fno-exceptions", "-fno-rtti", "-fvisibility=hidden", "-fvisibility-inlines-hidden",
                    "-D_FILE_OFFSET_BITS=64", "-D_TIME_BITS=64", "-Wall", "-Wextra", "-Wpedantic"]
    # Only PyInit__veldrin is exported; nothing of the libraries linked in can clash with others.
    link_args = ["-Wl,--exclude-libs,ALL", "-Wl,--as-needed", "-Wl,--version-script=" + relative(HERE / "export.map")]
    extra_objects = []
    libraries = []
    library_dirs = []
    if shared:
        libraries = ["veldrin"]
        if os.environ.get("VELDRIN_LIBRARY_DIR"):
            library_dirs = [os.environ["VELDRIN_LIBRARY_DIR"]]
    else:
        sources += library_sources()
        include_dirs.append(relative(STAGED / "lib"))
        lzo2_includes, extra_objects, lzo2_links = lzo2_flags()
        include_dirs += lzo2_includes
        link_args = lzo2_links + link_args + ["-static-libstdc++", "-static-libgcc"]
        compile_args.append("-g0")  # a wheel without debug information, a third of the size
    return Extension(
        "veldrin._veldrin",
        sources=sources,
        include_dirs=include_dirs,
        libraries=libraries,
        library_dirs=library_dirs,
        extra_objects=extra_objects,
        extra_compile_args=compile_args,
        extra_link_args=link_args,
        py_limited_api=True,
        language="c++",
    )


stage_c_sources()
setup(
    version=version(),
    ext_modules=[extension()],
    options={"bdist_wheel": {"py_limited_api": "cp39"}},
)
