# A thin front for CMake: every target sets up what is missing, then defers to CMake/CTest.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
CLANG_BUILD ?= build-clang
FUZZ_BUILD ?= build-fuzz
# Seconds each libFuzzer target runs under `make fuzz`, and rounds of the Node-side rule fuzzer.
FUZZ_SECONDS ?= 60
FUZZ_NODE_ROUNDS ?= 10000
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all setup build test demo sanitize clang fuzz bench clean

all: build

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	node demo/tour.js

# C++ unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMORVID_SANITIZE=ON -DMORVID_NODE=OFF -DMORVID_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -L unit

# The C++ unit tests built with clang, so that the tree stays portable (and the fuzz build works).
clang: setup
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DMORVID_NODE=OFF -DMORVID_BENCH=OFF -DMORVID_TOOLS=OFF $(CMAKE_ARGS)
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS) -L unit

# The Node-side rule fuzzer for FUZZ_NODE_ROUNDS rounds, then every libFuzzer target for
# FUZZ_SECONDS each (found inputs stay in $(FUZZ_BUILD)/fuzz-corpus, crashes in fuzz-findings).
fuzz: build
	MORVID_ENGINE_NODE=$(CURDIR)/$(BUILD)/morvid-engine.node MORVID_FUZZ_ROUNDS=$(FUZZ_NODE_ROUNDS) \
	  node --test tests/node/fuzz-rules.test.js
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DMORVID_FUZZ=ON -DMORVID_NODE=OFF -DMORVID_BENCH=OFF -DMORVID_TOOLS=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target morvid-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh $(FUZZ_BUILD)

bench: build
	scripts/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(CLANG_BUILD) $(FUZZ_BUILD)
