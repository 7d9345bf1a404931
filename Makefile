# The two set-up commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS  := $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: run test deps configure build bench fuzz sanitize

run: build
	bash scripts/install-desktop-entry $(BUILD)
	$(BUILD)/Velmora

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 -j $(JOBS)

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Benchmarks are built with the app; run them by hand from $(BUILD)/bench.
bench: build

# A separate clang build with libFuzzer and sanitizers; the targets land in build-fuzz/fuzz.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target velmora_pure $(patsubst fuzz/%.cpp,%,$(wildcard fuzz/*Fuzzer.cpp))

# Every test again in a separate build with AddressSanitizer and UndefinedBehaviorSanitizer, on the
# offscreen platform. Leaks inside outside libraries are suppressed by the checked-in list; a leak
# in our code, a memory error or undefined behaviour fails the run.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_CMAKE_FLAGS ?=
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/.ci/lsan-suppressions.txt:print_suppressions=0

sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
	  -DVELMORA_BENCH=OFF $(SANITIZE_CMAKE_FLAGS)
	$(SANITIZE_ENV) cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j $(JOBS)
