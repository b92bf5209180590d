# Front door for the two everyday commands; the real build is CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test sanitize bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target lumo
	cd examples/orbit && ../../$(BUILD)/lumo orbit

# Stops with what to install when the build configured without the tests.
need_tests = @grep -q '^LUMO_TESTS_BUILT:INTERNAL=ON$$' $(1)/CMakeCache.txt || \
	{ echo "The tests need GoogleTest: install the Debian package libgtest-dev (apt-get install libgtest-dev), then run make $@ again."; exit 1; }

test: build
	$(call need_tests,$(BUILD))
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	$(call need_tests,build-sanitize)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

bench: build
	bench/run.sh $(BUILD)/lumo

clean:
	rm -rf $(BUILD) build-sanitize
