# The two commands of the suite: `make` sets up and builds everything into build/,
# `make test` builds if needed and runs the whole suite through CTest.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all packages configure test install asan clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

packages:
	@sh tools/ensure-packages.sh tools/packages.txt

configure: packages
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

test: all
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# AddressSanitizer and UndefinedBehaviorSanitizer build of everything, then the whole suite.
asan:
	$(MAKE) BUILD=build-asan CMAKE_ARGS="-DSUITE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug" test

clean:
	rm -rf $(BUILD) build-asan
