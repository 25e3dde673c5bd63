# orvo: the one entry point for installing, building, running and testing.
#   make deps    install what is missing (Debian packages, the pinned web assets)
#   make build   configure and build (SAN=1: AddressSanitizer + UBSan build in build-san/)
#   make run     build the program only, then start it on its own data folder and a stable web port
#   make test    build, then run every test through CTest (SAN=1: the whole suite under the sanitizers)
#   make test-san  the sanitizer part of CI: the program and its end-to-end tests (start, load, restart,
#                save, HTTP and hostile load) built with AddressSanitizer + UBSan in build-san/ and run
#   make bench   build and run the benchmarks
#   make fuzz    build the fuzz targets with clang-19 in build-fuzz/ and run each for FUZZ_SECONDS
#   make lint    format and naming checks (clang-format, clang-tidy) of the C++ files changed since BASE
#   make ci-loaded   CI's worst case: a fresh clone of HEAD built and tested on two cores (CORES=0,1) while
#                another build of the project runs on them, ROUNDS times (tools/ci_loaded.sh)
#   make test-repeat TESTS=REGEX [TIMES=5]   the tests matching REGEX, TIMES times each, under the same load

SHELL := /bin/bash
SAN ?= 0
BUILD_DIR ?= $(if $(filter 1,$(SAN)),build-san,build)
DATA_DIR ?= orvo-data
JOBS ?= $(shell nproc)
# Tests run twice the cores and one more side by side: many wait more than they compute (a program and its
# browser waiting on each other, peers on pseudo-terminals, mail and modem simulators), and a run of one more
# than the cores kept every slot busy with the cores a third idle (2 cores: 325 s at 3 jobs, 291 at 4, 266 at 5).
# Those that measure timing under load run alone.
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) + 1 )))
# ctest stops a test after 10 minutes, scaled as the tests' own bounds are by ORVO_TEST_TIME_FACTOR (a positive
# decimal, 1 when unset: testing/deadline.h), so that a loaded machine gets longer bounds.
TEST_TIMEOUT := $(shell awk -v f="$${ORVO_TEST_TIME_FACTOR:-1}" 'BEGIN { if (f + 0 <= 0) f = 1; printf "%d", 600 * f }')
WERROR := $(if $(CI),ON,OFF)
SANITIZE := $(if $(filter 1,$(SAN)),ON,OFF)

# Debian packages the build, the tests and their third-party peers need (one a line in the list).
DEB_PACKAGES := $(shell grep -v '^\#' tools/deb-packages.txt)

.PHONY: deps build run test test-san bench fuzz lint ci-loaded test-repeat clean

deps:
	@bash tools/deps.sh $(DEB_PACKAGES)

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DORVO_WERROR=$(WERROR) -DORVO_SANITIZE=$(SANITIZE) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DORVO_WERROR=$(WERROR) -DORVO_SANITIZE=$(SANITIZE) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orvo
	@bash tools/run.sh $(BUILD_DIR)/orvo $(DATA_DIR)

# A fresh build folder has no record of how long each test takes, and CTest would start the long browser
# tests wherever they fall: the run's end would wait for them. tools/test-costs.txt (seconds per test, the
# tests of 3 s and more) seeds that record so the longest start first; CTest keeps it up to date from then on.
seed_costs = [ -f $(1)/Testing/Temporary/CTestCostData.txt ] || \
  { mkdir -p $(1)/Testing/Temporary && cp tools/test-costs.txt $(1)/Testing/Temporary/CTestCostData.txt; }

test: build
	@$(call seed_costs,$(BUILD_DIR))
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS) --timeout $(TEST_TIMEOUT)

# A whole second build under the sanitizers does not fit the CI time: the sanitizer run builds the program
# and the tests that drive it (label e2e), whose runs pass through loading, saving, restarting and serving.
SAN_TARGETS := orvo e2e_tests e2e_serial_tests
test-san: deps
	@cmake -S . -B build-san -G Ninja -DORVO_WERROR=$(WERROR) -DORVO_SANITIZE=ON >/dev/null
	@cmake --build build-san -j $(JOBS) --target $(SAN_TARGETS)
	@$(call seed_costs,build-san)
	@cd build-san && ctest --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT) -L '^e2e$$'

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_BENCH=ON -DORVO_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; "$$b" $(BENCH_ARGS) || exit 1; done

FUZZ_SECONDS ?= 600
fuzz: deps
	@CC=clang-19 CXX=clang++-19 cmake -S . -B build-fuzz -G Ninja -DORVO_FUZZ=ON -DORVO_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz/fuzz_*; do t=$${f##*/fuzz_}; mkdir -p build-fuzz/corpus/$$t fuzz/corpus/$$t; \
	  echo "== $$f ($(FUZZ_SECONDS) s)"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus/$$t fuzz/corpus/$$t || exit 1; done

BASE ?= HEAD
# The lint reads the build folder's compile commands and generated headers: a folder already built (with or
# without CI=1) is used as it is, since configuring it again with other flags would rebuild it all.
lint: deps
	@[ -f $(BUILD_DIR)/compile_commands.json ] || $(MAKE) --no-print-directory build
	@bash tools/lint.sh $(BUILD_DIR) $(BASE)

ROUNDS ?= 1
TIMES ?= 5
ci-loaded: deps
	@bash tools/ci_loaded.sh run $(ROUNDS)

test-repeat: deps
	@test -n "$(TESTS)" || { echo "make test-repeat TESTS=REGEX [TIMES=N]"; exit 2; }
	@TEST_TIMEOUT=$(TEST_TIMEOUT) bash tools/ci_loaded.sh repeat '$(TESTS)' $(TIMES)

clean:
	rm -rf build build-san build-bench build-fuzz
