# Set-up-and-go targets; each installs what is missing first.
JOBS ?= $(shell nproc)

.PHONY: setup test tsan bench demo fuzz clean

setup:
	./scripts/setup

# A stage's processor time (user and system, children included) goes to a file under build/test.
STAGE_TIME = /usr/bin/time -f "$(1): %U s user + %S s system processor time, %e s elapsed" -o build/test/$(1).time

# The build's and the test run's processor time are printed at the end, also when a test fails.
test: setup
	./scripts/check-layers
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON
	$(call STAGE_TIME,build) cmake --build build/test -j $(JOBS)
	@status=0; \
	$(call STAGE_TIME,tests) ctest --test-dir build/test --output-on-failure -j $(JOBS) --timeout 600 || status=$$?; \
	cat build/test/build.time build/test/tests.time; \
	exit $$status

# The threaded loaders and the log's cross-thread posts under ThreadSanitizer.
tsan: setup
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_TSAN=ON
	# Build-time tools run instrumented too; their own reports must not stop the build.
	TSAN_OPTIONS=exitcode=0 cmake --build build/tsan -j $(JOBS) --target test_instruments test_base test_engine test_formula test_ui test_pattern test_score test_editor test_panels
	build/tsan/tests/test_instruments --gtest_filter='SampleWorkersTest.*:SetArchiveTest.*:LibraryStore.*:LibraryLoadTest.*'
	build/tsan/tests/test_engine --gtest_filter='LibraryLoaderTest.Reader*'
	build/tsan/tests/test_base --gtest_filter='Log.*:Thread*'
	build/tsan/tests/test_formula --gtest_filter='SceneVision.*'
	build/tsan/tests/test_ui --gtest_filter='FileBoxTest.ALargeFolder*:FileBoxTest.Status*'
	build/tsan/tests/test_pattern --gtest_filter='PageLifetime.*:ImageryTest.RecordingWhileTheEditorDrawsAndClearsIsFreeOfRaces'
	build/tsan/tests/test_score --gtest_filter='ScoreView.*'
	build/tsan/tests/test_editor --gtest_filter='Requests.ActionsPushed*'
	build/tsan/tests/test_panels --gtest_filter='OrderList.StructuralEdits*'
	build/tsan/tests/test_panels --gtest_filter='KeyMap.EditsWhileAnotherThreadRendersTheSongAreSafe'

# The benchmarks render the demo song through the component: both are built first.
bench: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target qx_bundle qx_demo qx_benchmarks
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The demo song, made by mkdemo in build/release/resources and rendered by the host program
# into demo.wav with the settings of Demo.args.
demo: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target qx_bundle qx_demo
	@if [ ! -f build/release/qxhost-path ] || [ ! -x "$$(cat build/release/qxhost-path)" ]; then \
		echo "make demo: the host program qxhost is not part of this build, so Demo.kv cannot be rendered" >&2; \
		exit 1; \
	fi
	@"$$(cat build/release/qxhost-path)" render build/release/resources/Demo.kv demo.wav \
		$$(cat build/release/resources/Demo.args)

# The file readers' fuzz targets, built with clang in build/fuzz and run for FUZZ_SECONDS each.
fuzz:
	./scripts/setup fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQX_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target qx_fuzzers
	./scripts/fuzz

clean:
	rm -rf build
