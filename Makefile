# The README's commands. `make test` and `make demo` work on a fresh machine.
PYTHON ?= python3
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

.PHONY: setup install test test-icu76 test-cpp test-py demo test-asan fuzz bench clean

setup:
	scripts/setup

# Builds the extension (and the C++ tests) into build/py and installs the package;
# builds the extension for the other interpreters that scripts/other-pythons
# sets up too (into build/py/python-X.Y).
install: setup
	$(PYTHON) -m pip install --no-build-isolation --no-deps -q . --config-settings=cmake.define.ZELTO_TESTS=ON \
	  --config-settings=cmake.define.ZELTO_OTHER_PYTHONS="$$(PYTHON=$(PYTHON) scripts/other-pythons list)"

# The Python suite runs on the default interpreter, then on every other
# supported one found.
test: install test-icu76
	ctest --test-dir build/py --output-on-failure -j $(JOBS)
	cd tests/python && $(PYTHON) -m pytest -q -p no:cacheprovider .
	PYTHON=$(PYTHON) scripts/other-pythons test

# The locale and catalog layers and their C++ tests once more, against the ICU
# of Debian 13 (unpacked under build/icu76, not installed): results must hold
# on the CLDR data of both ICUs.
test-icu76: setup
	cmake -S . -B build/icu76-tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELTO_ICU_PREFIX="$$(scripts/icu-other)" >/dev/null
	cmake --build build/icu76-tests
	ctest --test-dir build/icu76-tests --output-on-failure -j $(JOBS)

# The demo needs only the extension: no C++ tests, no other interpreters.
# It shares build/py with `make install`, so the layers are built once for both.
demo:
	scripts/setup --no-tests
	$(PYTHON) -m pip install --no-build-isolation --no-deps -q .
	$(PYTHON) examples/demo.py

# Debug build with AddressSanitizer + UBSan running the same suites. An
# allocation that cannot be served returns NULL, as without the sanitizer, so
# that Python raises MemoryError where it would (the README's bounded filter).
ASAN_RUN_OPTIONS := detect_leaks=0:allocator_may_return_null=1
test-asan: setup
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELTO_SANITIZE=ON
	cmake --build build/asan
	# Unoptimised, instrumented frames are several times larger than release
	# ones, so the deep-nesting tests get a bigger stack here.
	ulimit -s 262144 && ASAN_OPTIONS=$(ASAN_RUN_OPTIONS) ctest --test-dir build/asan --output-on-failure -j $(JOBS)
	# The differential tests drive the probes of this build, not of build/py;
	# ZELTO_SANITIZED has the real-page tests read each page in one form.
	ulimit -s 262144 && cd tests/python && ASAN_OPTIONS=$(ASAN_RUN_OPTIONS) ZELTO_SANITIZED=1 ZELTO_PROBE_DIR=$(CURDIR)/build/asan LD_PRELOAD="$$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libubsan.so)" \
	  PYTHONPATH=$(CURDIR)/build/asan/python $(PYTHON) -m pytest -q -p no:cacheprovider .

# libFuzzer targets under ASan+UBSan (clang). Run one on a scratch copy of its
# seeds (the run adds what it finds to the folder) with e.g.
#   cp -r tests/fuzz/corpus/seed_utf8 /tmp/utf8 && build/fuzz/fuzz_utf8 -max_total_time=600 /tmp/utf8
# `make test` runs every target's entry over its seeds without libFuzzer.
fuzz:
	scripts/setup --fuzz
	CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTO_FUZZ=ON
	cmake --build build/fuzz

bench: install
	scripts/setup --bench
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELTO_BENCH=ON -DZELTO_TESTS=OFF -DZELTO_EXTENSION=OFF
	cmake --build build/bench
	$(PYTHON) bench/run.py

clean:
	rm -rf build
