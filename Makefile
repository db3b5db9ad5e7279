# make test: install missing packages, configure, build and run every test.
BUILD ?= build
BENCH_BUILD ?= build-bench
RELEASE_BUILD ?= build-release
# make install: the prefix (empty: ~/.local).
PREFIX ?=
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
# make tsan: the labels it runs (empty: async store mailengine coordinator).
TSAN_LABELS ?=
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The environment baked into the binary (production or staging); given on every configure, so a staging build
# never outlives the command that asked for it.
ENVIRONMENT ?= production
# make run keeps its data here between runs; FRESH=1 empties it first.
RUN_HOME ?= $(BUILD)/run-home
FRESH ?=

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANIC_ENVIRONMENT=$(ENVIRONMENT) $(CMAKE_FLAGS)

.PHONY: test setup configure build run install bench fuzz tsan clean

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

setup:
	@scripts/setup

configure: setup
	$(CONFIGURE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# make run: the application with its data, settings and single-instance lock in $(RUN_HOME) (reused; FRESH=1 for
# an empty one); without a display it runs on a private Xvfb. Needs only the packages of the application.
run:
	@scripts/setup app
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target tolvanic
	@scripts/run $(BUILD) $(RUN_HOME) $(FRESH)

# make install: an optimised Release tree of the program and its offline browser runtime (no tests), installed under
# PREFIX (~/.local when empty).
install:
	@scripts/setup app
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANIC_ENVIRONMENT=$(ENVIRONMENT) $(CMAKE_FLAGS)
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target tolvanic browser_runtime_assets
	cmake --install $(RELEASE_BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# Benchmarks print figures; they are never part of the test run. Only they and what they run are built.
bench: setup
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANIC_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target benchmarks
	scripts/bench $(BENCH_BUILD)

# Fuzzing with clang, libFuzzer and both sanitizers: every target (or those FUZZ_TARGETS names) for FUZZ_SECONDS,
# corpus kept in fuzz/corpus/.
# Never part of the test run, which replays the stored inputs instead (label fuzz).
fuzz: setup
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The tests of the threaded folders (async, store, mailengine, coordinator) under ThreadSanitizer, in a tree of
# their own; any report fails.
tsan: setup
	scripts/tsan $(TSAN_BUILD) $(JOBS) $(TSAN_LABELS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
