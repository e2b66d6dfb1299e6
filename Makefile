# The two commands of the README:
#   make run    install what is missing, build, open the browser
#   make test   install what is missing, build, run every test (plain, sanitizers, fuzzing)
# Plain CMake underneath; this file only wraps it.

SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN ?= build-asan
FUZZ_SECONDS ?= 240
CTEST_FLAGS := -j $(JOBS) --output-on-failure --no-tests=error --timeout 600

.PHONY: all setup build run run-velmora test unit asan-build asan fuzz bench format clean install

all: build

setup:
	@scripts/setup.sh

build: setup
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The browser on the home folder (or on folders: make run DIR="~/Pictures /tmp")
run: build
	@$(BUILD)/bin/corvale $(or $(DIR),$(HOME))

# The slide show on a folder (or files): make run-velmora DIR=~/Pictures
run-velmora: build
	@$(BUILD)/bin/velmora $(or $(DIR),$(HOME))

test: setup
	@$(MAKE) --no-print-directory unit
	@$(MAKE) --no-print-directory asan
	@$(MAKE) --no-print-directory fuzz

unit: build
	ctest --test-dir $(BUILD) $(CTEST_FLAGS)

# The sanitizer tree is built with clang so that the same objects also feed the fuzzers.
asan-build: setup
	@[ -f $(ASAN)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(ASAN) -G Ninja \
		-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
		-DKITS_SANITIZE=ON -DKITS_FUZZ=ON -DKITS_BENCH=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

asan: asan-build
	ctest --test-dir $(ASAN) $(CTEST_FLAGS)

fuzz: asan-build
	@scripts/run-fuzzers $(ASAN) $(FUZZ_SECONDS)

bench: build
	@scripts/run-benches $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN)

# The programs, their launchers, the add-on host, desktop entries and icons, under PREFIX (and
# DESTDIR for packagers): make install PREFIX=/usr DESTDIR=/tmp/package
PREFIX ?= /usr/local
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
