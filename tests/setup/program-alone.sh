#!/usr/bin/env bash
# `make run` installs only what the program needs: the project must configure without
# GoogleTest and the other test packages, with the program among its targets and no
# test or benchmark.
set -euo pipefail
source_dir=$1
build_dir=$(mktemp -d)
trap 'rm -rf "$build_dir"' EXIT

if ! cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$build_dir/configure.log" 2>&1; then
    cat "$build_dir/configure.log"
    echo "FAIL: the project does not configure without GoogleTest"
    exit 1
fi

targets=$(cmake --build "$build_dir" --target help)
if ! grep -qE '^\.\.\. ferrolin( |$)' <<< "$targets"; then
    echo "FAIL: the program is not among the targets"
    exit 1
fi
if grep -qE '^\.\.\. (.*_tests|ferrolin_bench)( |$)' <<< "$targets"; then
    echo "FAIL: tests or benchmarks are configured without GoogleTest:"
    grep -E '^\.\.\. (.*_tests|ferrolin_bench)( |$)' <<< "$targets"
    exit 1
fi
echo "PASS: the program configures alone"
