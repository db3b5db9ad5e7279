# make test: install missing packages, configure, build and run every test.
BUILD ?= build
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: test setup configure build run bench fuzz clean

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

setup:
	@scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# make run: starts the application with an empty data folder (a fresh temporary home for data, settings and the
# single-instance lock); without a display it runs under Xvfb.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target tolvanic
	@home=$$(mktemp -d) && mkdir -m 700 $$home/runtime && echo "Tolvanic data in $$home" && \
	  launcher=""; if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then launcher="xvfb-run -a -s '-screen 0 1600x1000x24'"; fi; \
	  XDG_DATA_HOME=$$home/data XDG_CONFIG_HOME=$$home/config XDG_RUNTIME_DIR=$$home/runtime \
	  sh -c "$$launcher $(BUILD)/src/app/tolvanic"

# Benchmarks print figures; they are never part of the test run.
bench: setup
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANIC_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/bench $(BENCH_BUILD)

# Fuzzing with clang, libFuzzer and both sanitizers: every target (or those FUZZ_TARGETS names) for FUZZ_SECONDS,
# corpus kept in fuzz/corpus/.
# Never part of the test run, which replays the stored inputs instead (label fuzz).
fuzz: setup
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
