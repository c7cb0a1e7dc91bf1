# The two commands of the suite: `make` sets up and builds everything into build/,
# `make test` builds if needed and runs the whole suite through CTest.
BUILD ?= build
PREFIX ?= /usr
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all packages configure test install asan clean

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

clean:
	rm -rf $(BUILD) build-asan
