# Front door for the two everyday commands; the real build is CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_TIME ?= 60

.PHONY: all build demo test sanitize fuzz bench clean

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

# The fuzz target (clang's libFuzzer, with ASan and UBSan) for FUZZ_TIME seconds
# over a copy of the seed corpus; a crash, leak or hang fails.
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DLUMO_FUZZ=ON -DLUMO_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target lumo_fuzz
	rm -rf build-fuzz/corpus && cp -r fuzz/corpus build-fuzz/corpus
	cd build-fuzz && ./lumo_fuzz -dict=../fuzz/lumo.dict -max_len=1024 -timeout=10 -rss_limit_mb=8192 \
		-max_total_time=$(FUZZ_TIME) -print_final_stats=1 -artifact_prefix=./ corpus

bench: build
	bench/run.sh $(BUILD)/lumo

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
