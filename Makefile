# SPDX-License-Identifier: GPL-2.0-or-later
# Wraps configure, build and test, and first installs whatever build packages are missing.
#   make          build build/veldrin, the library, the example map and the tests (BUILD_TYPE, default
#                 Release; a changed BUILD_TYPE reconfigures the folder)
#   make demo     build, then list the example map
#   make check    build, with the fuzz targets whose replay the suite runs, then run the whole test suite
#   make bench    build with the benchmark's programs, then time veldrin against the floor and lzop, and
#                 on a collection of 10,000 maps (BENCH_MODE=--callgrind counts instructions of the
#                 single-map profiles instead; BENCH_MODE=--memory measures peak memory on maps whose
#                 JSON is six times their body)
#   make fuzz     build the fuzz targets with libFuzzer (the newest clang++, or CLANGXX) and run each for
#                 FUZZ_SECONDS (default 60)
#   make sanitize the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   make memcheck the end-to-end runs and the fuzz corpora under valgrind memcheck
#   make coverage line and branch coverage of lib/ and programs/ by the whole test suite (gcovr)
#   make windows        cross-build build-windows/Veldrin.exe, veldrin-cli.exe and veldrin.dll (MinGW-w64,
#                       liblzo2 from Debian's source)
#   make windows-installer  also build the installer, build-windows/Veldrin-<version>-windows-x86_64.msi (wixl)
#   make windows-check  build both builds and the installer, then run the Windows tests under Wine (unit
#                       tests, veldrin-cli.exe against the POSIX program, Veldrin.exe end to end on Xvfb,
#                       veldrin.dll, the installer's install, upgrade and removal)
#   make check-32       cross-build for 32-bit x86 in build-i386, then run the test suite under qemu-i386
#   make web            build the web page into build-web/ (emscripten; liblzo2 from Debian's source)
#   make web-serve      serve build-web/ on http://127.0.0.1:$(WEB_PORT)/ for trying the page
#   make web-check      build the page and the POSIX program, then test the page in headless Chromium
#   make js             build the npm package veldrin (Node.js and browsers) into build/js/, its tarball
#   make js-check       build the package and the POSIX program, then test the package as a user installs it
#   make js-bench       the JavaScript profile of the benchmark: the big map and the collection in Node.js
#                       and the big map in the page, against veldrin --json (and -r)
#   make python         the Python package's sdist and abi3 wheel in build/python/dist/
#   make python-check   the wheel installed into a fresh venv, then its tests against the command line
#   make python-bench   the Python profile of the benchmark: read_many and read on the collection of
#                       10,000 maps against veldrin --json -r
# Builds and test runs use JOBS jobs, by default as many as the machine has processors.

BUILD ?= build
BUILD_TYPE ?= Release
BENCH_MODE ?=
ifndef JOBS
JOBS := $(shell nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
endif
# cmake --build, tools/build-lzo2 and the Debian package build take their number of jobs from these.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export JOBS
# Built besides the default build for a test run: the fuzz targets and seed corpora the suite replays.
TEST_PROGRAMS := all veldrin_fuzz_replay

.PHONY: all deps configure build demo check bench clean fuzz sanitize memcheck coverage windows windows-check check-32

all: build

deps:
	@tools/install-build-deps

configure: deps
	@tools/configure-build $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	@cmake --build $(BUILD)

demo: build
	$(BUILD)/veldrin $(BUILD)/example.Map.Gbx

# The Debian package checks (label debian) and the ABI check (label abi) run in package-check.
check: build
	@tools/install-build-deps jq python3-pytest sqlite3
	@cmake --build $(BUILD) --target $(TEST_PROGRAMS)
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) -LE "debian|abi"

bench: build
	@tools/install-build-deps hyperfine lzop valgrind python3 time findutils
	@cmake --build $(BUILD) --target veldrin_bench_generate veldrin_bench_floor
	bench/run-bench --build $(BUILD) $(BENCH_MODE)
	@if [ -z "$(BENCH_MODE)" ]; then bench/run-bench --build $(BUILD) --collection; fi

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD) $(COVERAGE_BUILD) $(WINDOWS_BUILD) $(I386_BUILD) \
		$(WASM_BUILD) $(WEB_BUILD)

# Installing and packaging.
#   make install        build, then install under PREFIX (default /usr/local); DESTDIR is honoured
#   make package        the Debian packages veldrin, libveldrin1, libveldrin-dev and python3-veldrin in $(BUILD)/deb/
#   make package-check  install the packaging tools, then check the manual pages, the installed tree,
#                       programs built against it, the Debian packages and lintian's verdict on them,
#                       and the library's binary interface against 2.0.0's (abidiff)
#   make abi-baseline   write packaging/libveldrin-$(VERSION).abi from this tree: once, at the release
#                       whose interface is frozen
#   make windows-dist   zip the Windows programs, the page in one file (veldrin.html, built first with
#                       make web), README, LICENSE, CHANGELOG and the sdk folder (veldrin.dll) beside the
#                       installer in $(WINDOWS_BUILD), which then holds the page too
PREFIX ?= /usr/local
VERSION := $(shell sed -n 's/^\#define VELDRIN_VERSION_STRING "\([0-9.]*\)"/\1/p' include/veldrin.h)
WINDOWS_BUILD ?= build-windows

.PHONY: install package package-check windows-installer windows-dist abi-baseline

# Installed straight into the system as root, the library enters ld.so's cache for other programs.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@if [ -z "$(DESTDIR)" ] && [ "$$(id -u)" -eq 0 ] && command -v ldconfig >/dev/null; then ldconfig; fi

PACKAGING_PACKAGES = build-essential dpkg-dev debhelper dh-python python3-all-dev python3-setuptools
PACKAGE_CHECK_PACKAGES = $(PACKAGING_PACKAGES) lintian mandoc groff-base binutils abigail-tools

package: deps
	@tools/install-build-deps $(PACKAGING_PACKAGES)
	@packaging/build-debian-packages . $(BUILD)/deb

package-check: build
	@tools/install-build-deps $(PACKAGE_CHECK_PACKAGES)
	ctest --test-dir $(BUILD) --output-on-failure -L packaging

abi-baseline: configure
	@tools/install-build-deps abigail-tools
	packaging/tests/abi_check.sh --write $(CURDIR) $(abspath $(BUILD))/abi-check packaging/libveldrin-$(VERSION).abi

# The installer is built by wixl (msitools); python3 names its product code.
INSTALLER_PACKAGES = wixl msitools python3

windows-installer: windows
	@tools/install-build-deps $(INSTALLER_PACKAGES)
	packaging/windows/build-installer $(WINDOWS_BUILD) $(WINDOWS_BUILD)

# The page first, then the installer, so that both ship build-web/veldrin.html.
windows-dist: web
	@$(MAKE) --no-print-directory windows-installer
	@tools/install-build-deps zip unzip
	packaging/windows-dist $(WINDOWS_BUILD) $(VERSION) $(WINDOWS_BUILD)

# Each check below has a build folder of its own, so that no flags leak into the plain build.
FUZZ_BUILD ?= build-fuzz
SANITIZE_BUILD ?= build-sanitize
I386_BUILD ?= build-i386
COVERAGE_BUILD ?= build-coverage
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := run body api
# Empty: tools/find-clang takes the newest clang++ on PATH (and installs one when there is none).
CLANGXX ?=
SANITIZERS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# A sanitizer's finding exits 99, never the program's own 0 or 1.
SANITIZER_ENV := ASAN_OPTIONS=exitcode=99:detect_leaks=1:strict_string_checks=1 \
	UBSAN_OPTIONS=exitcode=99:halt_on_error=1:print_stacktrace=1
VALGRIND := valgrind --suppressions=$(CURDIR)/tools/valgrind.supp --error-exitcode=99 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all -q

# Every fuzz target runs for FUZZ_SECONDS; an input slower than 10 s is a finding like a crash. New
# inputs gather in FUZZ_BUILD/corpus, findings in FUZZ_BUILD/findings.
fuzz:
	@tools/install-build-deps
	@clangxx=$$(tools/find-clang $(CLANGXX)) && tools/configure-build $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=$$clangxx -DVELDRIN_BUILD_TESTS=OFF -DVELDRIN_FUZZER=libfuzzer \
		"-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link $(SANITIZERS)"
	@cmake --build $(FUZZ_BUILD) --target veldrin_fuzz_replay
	@mkdir -p $(FUZZ_BUILD)/findings
	@for target in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_BUILD)/corpus/$$target; \
		echo "Fuzzing $$target for $(FUZZ_SECONDS) s"; \
		$(FUZZ_BUILD)/fuzz/veldrin_fuzz_$$target -dict=fuzz/veldrin.dict -timeout=10 \
			-max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
			-artifact_prefix=$(FUZZ_BUILD)/findings/$$target- $(FUZZ_BUILD)/corpus/$$target \
			$(FUZZ_BUILD)/fuzz/seeds/$$target fuzz/regressions/$$target || exit 1; \
	done

# The install and package checks build programs of their own against the installed tree, without the
# sanitizers' runtime; they run in check and package-check.
sanitize:
	@tools/install-build-deps
	@tools/configure-build $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS=-O1 $(SANITIZERS)" "-DCMAKE_CXX_FLAGS=-O1 $(SANITIZERS)" \
		-DVELDRIN_TEST_CODE_FLAGS=-O0
	@cmake --build $(SANITIZE_BUILD) --target $(TEST_PROGRAMS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS) -LE "debian|packaging"

# memcheck runs on the plain build: valgrind needs no build of its own, and the programs it checks are
# the ones that ship (symbols kept, no line numbers in its reports; BUILD_TYPE=RelWithDebInfo adds them).
memcheck: build
	@tools/install-build-deps valgrind
	@cmake --build $(BUILD) --target $(TEST_PROGRAMS)
	VELDRIN_TEST_WRAPPER="$(VALGRIND)" ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) -R '^EndToEnd\.'
	@for target in $(FUZZ_TARGETS); do \
		echo "$(VALGRIND) $(BUILD)/fuzz/veldrin_fuzz_$$target"; \
		$(VALGRIND) $(BUILD)/fuzz/veldrin_fuzz_$$target fuzz/regressions/$$target \
			$(BUILD)/fuzz/seeds/$$target || exit 1; \
	done

# The checks that link the static library into programs of their own (label static-link) stay out:
# its gcov-instrumented objects would need gcov's runtime there. The shared library carries its own.
coverage:
	@tools/install-build-deps gcovr
	@tools/configure-build $(COVERAGE_BUILD) -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=-O0 --coverage"
	@cmake --build $(COVERAGE_BUILD) --target $(TEST_PROGRAMS)
	@find $(COVERAGE_BUILD) -name '*.gcda' -delete
	ctest --test-dir $(COVERAGE_BUILD) --output-on-failure -j$(JOBS) -LE "debian|abi|static-link" $(COVERAGE_TESTS)
	@mkdir -p $(COVERAGE_BUILD)/report
	gcovr --root . --object-directory $(COVERAGE_BUILD) --filter 'lib/' --filter 'programs/' --exclude-directories '.*/CompilerIdCXX$$' \
		--exclude-unreachable-branches --exclude-throw-branches \
		--txt --print-summary --html-details $(COVERAGE_BUILD)/report/index.html

# The Windows program, cross-compiled, and its tests under Wine.
WINDOWS_PACKAGES = g++-mingw-w64-x86-64-posix dpkg-dev
WINE_PACKAGES = wine wine64 fonts-wine fonts-wqy-microhei xvfb xauth xdotool imagemagick python3

windows:
	@tools/install-build-deps $(WINDOWS_PACKAGES)
	@tools/build-lzo2 windows $(WINDOWS_BUILD)/lzo2
	@if [ ! -f $(WINDOWS_BUILD)/CMakeCache.txt ]; then \
		cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
			-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
			-DVELDRIN_LZO2_PREFIX=$(abspath $(WINDOWS_BUILD))/lzo2/prefix >/dev/null; fi
	@cmake --build $(WINDOWS_BUILD) --target Veldrin veldrin-cli veldrin_dll veldrin_path_action

windows-check: windows-installer build
	@tools/install-build-deps $(WINE_PACKAGES)
	@cmake --build $(WINDOWS_BUILD) --target veldrin_unit_tests_windows veldrin_cli_tests_windows \
		veldrin_header_c99_windows veldrin_wine_helper
	@cmake --build $(BUILD) --target veldrin_make_wine_maps
	tests/windows/check $(BUILD) $(WINDOWS_BUILD) $(WINDOWS_BUILD)/Veldrin-$(VERSION)-windows-x86_64.msi

# The 32-bit build: Debian's i386 cross compilers and multiarch libraries, every test program and every
# program the tests start run under qemu-i386. The packaging checks build and inspect the host's
# package, so they stay with the native build.
I386_PACKAGES = crossbuild-essential-i386 liblzo2-dev:i386 libgtest-dev:i386 libstdc++6:i386 qemu-user

check-32:
	@tools/install-build-deps $(I386_PACKAGES)
	@tools/configure-build $(I386_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/i386-linux-gnu.cmake
	@cmake --build $(I386_BUILD) --target $(TEST_PROGRAMS)
	ctest --test-dir $(I386_BUILD) --output-on-failure -j$(JOBS) -LE packaging

# The web page: the library built to WebAssembly with Debian's emscripten in WASM_BUILD, the page's
# static files in WEB_BUILD, tested in headless Chromium against the POSIX program.
WASM_BUILD ?= build-wasm
WEB_BUILD ?= build-web
WEB_PORT ?= 8000
WEB_PACKAGES = emscripten python3
WEB_CHECK_PACKAGES = $(WEB_PACKAGES) chromium chromium-driver python3-selenium

.PHONY: web web-serve web-check wasm-configure js js-check js-bench

# The page and the npm package share one WebAssembly build: veldrin.wasm is the package's, and the
# page reads maps through the package's browser build. emscripten's tools and the package need node
# and npm, which a machine without them gets from Debian.
wasm-configure:
	@tools/install-build-deps $(WEB_PACKAGES)
	@command -v node >/dev/null || tools/install-build-deps nodejs
	@command -v npm >/dev/null || tools/install-build-deps npm
	@tools/build-lzo2 wasm $(WASM_BUILD)/lzo2
	@tools/configure-build $(WASM_BUILD) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/wasm32-emscripten.cmake \
		-DVELDRIN_LZO2_PREFIX=$(abspath $(WASM_BUILD))/lzo2/prefix -DVELDRIN_WEB_OUTPUT=$(abspath $(WEB_BUILD))

web: wasm-configure
	@cmake --build $(WASM_BUILD)

web-serve: web
	tools/serve-web --port $(WEB_PORT) $(WEB_BUILD)

web-check: web build
	@tools/install-build-deps $(WEB_CHECK_PACKAGES)
	@cmake --build $(BUILD) --target veldrin_make_web_maps veldrin_make_collection
	tests/web/check $(BUILD) $(WEB_BUILD)

# The npm package: js/ with veldrin.wasm, packed into JS_BUILD. Its checks install the tarball into a
# scratch project offline and run node --test there, against the POSIX program; tsc (the one dev
# tool, from npm by js/package-lock.json) checks a TypeScript program against its types.
JS_BUILD ?= $(BUILD)/js

js: wasm-configure
	@cmake --build $(WASM_BUILD) --target veldrin_wasm
	@js/pack $(WASM_BUILD)/js/veldrin.wasm $(JS_BUILD)

js-check: js build
	@cmake --build $(BUILD) --target veldrin_make_web_maps
	js/check $(BUILD) $(JS_BUILD)

js-bench: js web build
	@tools/install-build-deps hyperfine time $(WEB_CHECK_PACKAGES)
	@cmake --build $(BUILD) --target veldrin_bench_generate
	/usr/bin/python3 js/bench/run-js-bench --build $(BUILD) --package $(JS_BUILD)/package --web $(WEB_BUILD)

# The Python package (python/): an abi3 wheel for CPython 3.9 and later with libveldrin and a
# position-independent liblzo2 (built from Debian's source) linked in, built with Debian's setuptools;
# its tests run in a fresh venv of Debian's Python against the installed wheel and the POSIX program.
PYTHON_BUILD ?= $(BUILD)/python
PYTHON_PACKAGES = python3-dev python3-setuptools python3-wheel python3-build python3-venv python3-pip dpkg-dev
PYTHON_CHECK_PACKAGES = $(PYTHON_PACKAGES) python3-pytest python3-hypothesis python3-distributed binutils

.PHONY: python python-check python-bench

python: deps
	@tools/install-build-deps $(PYTHON_PACKAGES)
	@tools/build-lzo2 pic $(PYTHON_BUILD)/lzo2
	python/tools/build-wheel . $(PYTHON_BUILD) $(PYTHON_BUILD)/lzo2/prefix

python-check: python build
	@tools/install-build-deps $(PYTHON_CHECK_PACKAGES)
	@cmake --build $(BUILD) --target veldrin_make_python_maps
	python/tools/check . $(BUILD) $(PYTHON_BUILD)

python-bench: python build
	@tools/install-build-deps time
	@cmake --build $(BUILD) --target veldrin_bench_generate
	@rm -rf $(PYTHON_BUILD)/venv-bench
	@/usr/bin/python3 -m venv $(PYTHON_BUILD)/venv-bench
	@$(PYTHON_BUILD)/venv-bench/bin/pip install --quiet --no-index $(PYTHON_BUILD)/dist/veldrin-*.whl
	/usr/bin/python3 python/bench/run-python-bench --build $(BUILD) --python $(PYTHON_BUILD)/venv-bench/bin/python
