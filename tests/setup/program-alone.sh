#!/usr/bin/env bash
# `make run` installs only what the program needs and must build the program whatever test
# tools a machine has or lacks: the project configures with the program among its targets
# and no test or benchmark
#   - without GoogleTest, and
#   - through the Makefile's own step, on a machine with GoogleTest but without lame and the
#     other tools only the tests use (they are hidden in a mount namespace of this script's),
#   - and in a folder that a failed configure left behind, where the program is then built.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The targets of a configured folder hold the program and no test or benchmark.
expect_program_alone() {
    local build_dir=$1 case_name=$2 targets
    targets=$(cmake --build "$build_dir" --target help)
    if ! grep -qE '^\.\.\. ferrolin( |$)' <<< "$targets"; then
        echo "FAIL ($case_name): the program is not among the targets"
        exit 1
    fi
    if grep -qE '^\.\.\. (.*_tests|ferrolin_bench)( |$)' <<< "$targets"; then
        echo "FAIL ($case_name): tests or benchmarks are configured:"
        grep -E '^\.\.\. (.*_tests|ferrolin_bench)( |$)' <<< "$targets"
        exit 1
    fi
    echo "PASS: the program configures alone ($case_name)"
}

# 1. No GoogleTest.
if ! cmake -S "$source_dir" -B "$work/no-gtest" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$work/no-gtest.log" 2>&1; then
    cat "$work/no-gtest.log"
    echo "FAIL: the project does not configure without GoogleTest"
    exit 1
fi
expect_program_alone "$work/no-gtest" "without GoogleTest"

# 2. GoogleTest present, lame and the other test-only tools absent, configured the way
# `make run` does it.
mkdir -p "$work/gtest-probe"
printf 'cmake_minimum_required(VERSION 3.22)\nproject(probe CXX)\nfind_package(GTest REQUIRED)\n' > "$work/gtest-probe/CMakeLists.txt"
if ! cmake -S "$work/gtest-probe" -B "$work/gtest-probe/build" > /dev/null 2>&1; then
    echo "FAIL: GoogleTest is not installed, so this case cannot be set up (make test installs it)"
    exit 1
fi
test_only_tools=(lame xvfb-run Xvfb jackd chromium chromedriver zbarimg curl wrk unzip clang clang++)
# Each tool found on this machine is covered by /dev/null, which is no program, in a mount
# namespace that only the make below sees.
hide_and_configure='
    set -euo pipefail
    for tool in "${@:3}"; do
        if path=$(which "$tool"); then
            mount --bind /dev/null "$(readlink -f "$path")"
        fi
    done
    hash -r
    for tool in "${@:3}"; do
        if which "$tool" > /dev/null; then
            echo "FAIL: $tool could not be hidden"
            exit 1
        fi
    done
    make -C "$1" --no-print-directory BUILD="$2" configure-run
'
# As root a mount namespace alone will do; another user needs a user namespace for it.
namespace=()
for candidate in "unshare --mount" "unshare --map-root-user --mount"; do
    if $candidate true 2> /dev/null; then
        read -r -a namespace <<< "$candidate"
        break
    fi
done
if [ ${#namespace[@]} -eq 0 ]; then
    echo "FAIL: no mount namespace to hide the test tools in (unshare --mount)"
    exit 1
fi
if ! "${namespace[@]}" bash -c "$hide_and_configure" hide "$source_dir" "$work/no-lame" "${test_only_tools[@]}" \
        > "$work/no-lame.log" 2>&1; then
    cat "$work/no-lame.log"
    echo "FAIL: make run's configure step fails where GoogleTest is installed and lame is not"
    exit 1
fi
expect_program_alone "$work/no-lame" "GoogleTest present, lame and the other test-only tools absent"

# 3. A folder whose configure failed (a missing package, an interrupt) holds a cache but no
# build system: the next `make run` configures it again and builds the program, where
# skipping it left every later build at "No rule to make target 'Makefile'". A folder that
# `make test` configured keeps its tests. The folder sits beside the source's own build
# folders, so that the compiler cache gives it their objects.
failed=$(mktemp -d -p "$source_dir" .setup-failed-configure-XXXXXX)
trap 'rm -rf "$work" "$failed"' EXIT
if cmake -S "$source_dir" -B "$failed" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROLIN_TESTS=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$work/failed.log" 2>&1; then
    echo "FAIL: the configure meant to fail (the tests without GoogleTest) succeeded"
    exit 1
fi
if [ ! -f "$failed/CMakeCache.txt" ]; then
    echo "FAIL: the failed configure left no cache, so this case does not show what it should"
    exit 1
fi
if ! make -C "$source_dir" --no-print-directory BUILD="$failed" configure-run > "$work/rerun.log" 2>&1 \
        || ! cmake --build "$failed" -j "$(nproc)" --target ferrolin >> "$work/rerun.log" 2>&1; then
    tail -n 30 "$work/rerun.log"
    echo "FAIL: after a failed configure, make run's configure step and the program's build fail"
    exit 1
fi
if [ ! -x "$failed/bin/Ferrolin" ]; then
    echo "FAIL: after a failed configure, the program was not built"
    exit 1
fi
expect_program_alone "$failed" "after a failed configure"
echo "PASS: a folder left by a failed configure is configured again and builds the program"

if ! cmake -S "$source_dir" -B "$failed" -DFERROLIN_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF \
        > "$work/with-tests.log" 2>&1 \
        || ! make -C "$source_dir" --no-print-directory BUILD="$failed" configure-run > "$work/rerun.log" 2>&1; then
    cat "$work/with-tests.log" "$work/rerun.log" | tail -n 30
    echo "FAIL: a folder configured with the tests could not be configured or taken by make run's step"
    exit 1
fi
targets=$(cmake --build "$failed" --target help)
if ! grep -qE '^\.\.\. engine_tests( |$)' <<< "$targets"; then
    echo "FAIL: make run's configure step took the tests away from a folder configured with them"
    exit 1
fi
echo "PASS: a folder configured with the tests keeps them"
