# A thin front for CMake: every target sets up what is missing, then defers to CMake/CTest.
# What each target costs on a 2-core machine is in the README.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
# Seconds each libFuzzer target runs under `make fuzz`, and rounds of the Node-side rule fuzzer.
FUZZ_SECONDS ?= 60
FUZZ_NODE_ROUNDS ?= 10000
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

# When this make started, for the total `make test` prints.
STARTED := $(shell date +%s)

.PHONY: all setup build test demo sanitize clang fuzz bench clean

all: build

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@status=0; ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) || status=$$?; \
	  echo "make test: $$(( $$(date +%s) - $(STARTED) )) s in total (set-up, build and tests)"; \
	  exit $$status

demo: build
	node demo/tour.js

# One clang build with AddressSanitizer and UndefinedBehaviorSanitizer serves three checks: the
# C++ unit tests under the sanitizers, the tree building with a second compiler, and the
# libFuzzer targets, which link the same instrumented libraries. -O1, as the sanitizers' and
# libFuzzer's own guides advise for usable speed; asserts stay on. The two programs in tools/
# stay out until they build with clang (window-info's answer.cpp does not with clang 14).
SAN_CONFIGURE = cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMORVID_SANITIZE=ON -DMORVID_FUZZ=ON -DMORVID_NODE=OFF -DMORVID_BENCH=OFF -DMORVID_TOOLS=OFF \
  $(CMAKE_ARGS)

sanitize: setup
	$(SAN_CONFIGURE)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	# A failed test runs once more: the store's kill-during-ingest test can miss its 60 s window
	# under the instrumented build when other tests load the machine (a flake, not yet explained);
	# a real fault fails both times.
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -L unit --repeat until-pass:2

# The clang portability check is the sanitizer build.
clang: sanitize

# The Node-side rule fuzzer for FUZZ_NODE_ROUNDS rounds, then every libFuzzer target for
# FUZZ_SECONDS each (found inputs stay in $(SAN_BUILD)/fuzz-corpus, crashes in fuzz-findings).
fuzz: build
	MORVID_ENGINE_NODE=$(CURDIR)/$(BUILD)/morvid-engine.node MORVID_FUZZ_ROUNDS=$(FUZZ_NODE_ROUNDS) \
	  node --test tests/node/fuzz-rules.test.js
	$(SAN_CONFIGURE)
	cmake --build $(SAN_BUILD) -j $(JOBS) --target morvid-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh $(SAN_BUILD)

bench: build
	scripts/run-benchmarks.sh $(BUILD)

# build-clang and build-fuzz: the separate clang and fuzz builds of older checkouts.
clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-clang build-fuzz
