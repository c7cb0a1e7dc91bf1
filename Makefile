# The two commands of the suite: `make` sets up and builds everything into build/,
# `make test` builds if needed and runs the whole suite through CTest.
BUILD ?= build
PREFIX ?= /usr
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all packages configure test install asan fuzz fuzz-run fuzz-check bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

packages:
	@sh tools/ensure-packages.sh tools/packages.txt

# The prefix is set at configure time too: programs carry the paths of their installed data.
configure: packages
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)

test: all
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# AddressSanitizer and UndefinedBehaviorSanitizer build of everything, then the whole suite.
asan:
	$(MAKE) BUILD=build-asan CMAKE_ARGS="-DSUITE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug" test

# In-process fuzz targets of every reader of outside input, built with clang's libFuzzer into
# build-fuzz/. `make fuzz-run SECONDS=N` runs each for N seconds from its seed corpus and stops at
# the first crash; `make fuzz-check` replays the corpora once (what CI runs).
SECONDS ?= 60
fuzz:
	@sh tools/ensure-packages.sh tools/fuzz-packages.txt
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DSUITE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all

fuzz-run: fuzz
	python3 tools/fuzz-run.py --build build-fuzz --seconds $(SECONDS)

fuzz-check: fuzz
	python3 tools/fuzz-run.py --build build-fuzz --seconds 0

# Speed beside the peer programs: each program's bench/ script prints its figures beside its
# peers' with the ratios; the peers are installed from each bench/packages.txt. Read the figures;
# nothing here passes or fails on time.
bench: all
	@for list in */bench/packages.txt; do sh tools/ensure-packages.sh $$list || exit 1; done
	sh vorn/bench/run $(abspath $(BUILD))
	sh kelm/bench/run $(abspath $(BUILD))
	python3 morl/bench/bench.py --morl $(abspath $(BUILD))/bin/morl
	sh dayloom/bench/bench.sh $(abspath $(BUILD))
	python3 quillo/bench/bench.py --bin $(abspath $(BUILD))/bin

clean:
	rm -rf $(BUILD) build-asan build-fuzz
