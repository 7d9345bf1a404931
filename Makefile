# The two set-up commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS  := $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: run test deps configure build bench fuzz

run: build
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
