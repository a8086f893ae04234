# Set-up-and-go targets; each installs what is missing first.
JOBS ?= $(shell nproc)

.PHONY: setup test tsan bench fuzz clean

setup:
	./scripts/setup

test: setup
	./scripts/check-layers
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 600

# The threaded loaders and the log's cross-thread posts under ThreadSanitizer.
tsan: setup
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_TSAN=ON
	# Build-time tools run instrumented too; their own reports must not stop the build.
	TSAN_OPTIONS=exitcode=0 cmake --build build/tsan -j $(JOBS) --target test_instruments test_base test_engine
	build/tsan/tests/test_instruments --gtest_filter='SampleWorkersTest.*:SetArchiveTest.*:LibraryStore.*:LibraryLoadTest.*'
	build/tsan/tests/test_engine --gtest_filter='LibraryLoaderTest.Reader*'
	build/tsan/tests/test_base --gtest_filter='Log.*:Thread*'

bench: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target qx_benchmarks
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The file readers' fuzz targets, built with clang in build/fuzz and run for FUZZ_SECONDS each.
fuzz:
	./scripts/setup fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQX_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target qx_fuzzers
	./scripts/fuzz

clean:
	rm -rf build
