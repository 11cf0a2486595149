# make run   installs what the program needs, builds the program alone and starts it
# make test  installs what the tests need too, builds everything and runs every test
#            (GUI tests under Xvfb)
# make soak  an hour of the real program on a JACK card (not in CI)

BUILD      ?= build
JOBS       ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
XVFB       := xvfb-run -a -s "-screen 0 1920x1080x24"
CTEST_ARGS ?= --output-on-failure -j 4

.PHONY: all deps deps-run configure configure-run build run test test-asan test-asan-core test-tsan bench soak fuzz clean

all: build

# Everything: the program, the tests, the benchmarks and the fuzzers.
deps:
	@./scripts/install-deps.sh test

# The program alone.
deps-run:
	@./scripts/install-deps.sh run

# With the tests and benchmarks; a folder that `make run` configured first gains them here.
configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DFERROLIN_TESTS=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program's folder: configured with the tests off, so that whatever test tools a
# machine has or lacks (GoogleTest without lame, say) cannot stop the program's build; a
# folder that `make test` configured keeps its tests. A configure that failed or was
# interrupted leaves a cache but no build system (CMake writes that last), so such a
# folder is configured again.
configure-run: deps-run
	@test -f $(BUILD)/Makefile -o -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DFERROLIN_TESTS=OFF

run: configure-run
	cmake --build $(BUILD) -j $(JOBS) --target ferrolin
	./$(BUILD)/bin/Ferrolin

test: build
	cd $(BUILD) && $(XVFB) ctest $(CTEST_ARGS)
	$(MAKE) test-asan-core

# The engine, show-model, jingle, remote-control, updater, interface and application
# suites again with AddressSanitizer and UBSan (our code instrumented; the framework
# objects are the plain ones, shared through ccache).
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

test-asan-core: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROLIN_TESTS=ON -DFERROLIN_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS) --target engine_tests model_tests jingles_tests remote_tests update_tests ui_tests app_tests
	cd build-asan && $(ASAN_ENV) $(XVFB) ctest $(CTEST_ARGS) -R '^(engine|model|jingles|remote|update|ui|app)_tests'

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROLIN_TESTS=ON -DFERROLIN_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(ASAN_ENV) $(XVFB) ctest $(CTEST_ARGS)

# Every suite with ThreadSanitizer, the framework instrumented too. It halts at the first
# report; tests/tsan.supp names the framework's own races (none of ours) and why each is
# harmless. The programs the tests start inherit the options. The framework allocates
# between fork and exec (its ChildProcess: the desktop theme asked of gsettings, a plug-in
# scan worker), and such a child can hang for good, spinning in the sanitizer's allocator
# whose lock another thread held at the fork; nothing of this build runs once the suites
# are done, so what still does is such a child, and is ended.
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp

test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROLIN_TESTS=ON -DFERROLIN_SANITIZE=thread -DFERROLIN_SANITIZE_FRAMEWORK=ON
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && $(TSAN_ENV) $(XVFB) ctest $(CTEST_ARGS); status=$$?; \
	    for process in /proc/[0-9]*; do \
	        case "$$(readlink $$process/exe 2>/dev/null)" in \
	            $(CURDIR)/build-tsan/*) kill -KILL $${process#/proc/} 2>/dev/null ;; \
	        esac; \
	    done; \
	    exit $$status

bench: build
	./$(BUILD)/bench/ferrolin_bench

# An hour of the real program on a JACK card (not in CI); SOAK_MINUTES shortens it.
SOAK_MINUTES ?= 60
soak: build
	./$(BUILD)/soak/ferrolin_soak $(SOAK_MINUTES)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROLIN_TESTS=ON -DFERROLIN_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	./scripts/run-fuzzers.sh build-fuzz

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
