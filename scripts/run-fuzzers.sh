#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time (FUZZ_SECONDS, default 60).
# Crash inputs land in <build>/fuzz-artifacts/<target>/; turn each into a regression
# fixture under tests/fuzz/regressions/<target>/. Any sanitizer finding fails the run:
# AddressSanitizer stops at its first report anyway, and UndefinedBehaviorSanitizer is
# made to (by default it reports and carries on, and the run would end with 0).
set -euo pipefail
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
root=$(cd "$(dirname "$0")/.." && pwd)

export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export ASAN_OPTIONS="abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# Each target's scratch files go into a folder of this run, removed at the end even
# when a target crashes before it can clean up after itself.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ferrolin-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

status=0
for bin in "$build"/fuzz/*_fuzz; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    corpus="$build/fuzz-corpus/$name"
    artifacts="$build/fuzz-artifacts/$name"
    mkdir -p "$corpus" "$artifacts" "$scratch/$name"
    [ -d "$root/tests/fuzz/corpus/$name" ] && cp -n "$root/tests/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
    [ -d "$root/tests/fuzz/regressions/$name" ] && cp -n "$root/tests/fuzz/regressions/$name"/* "$corpus"/ 2>/dev/null || true
    echo "== $name for ${seconds}s"
    if ! TMPDIR="$scratch/$name" "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
            -artifact_prefix="$artifacts/" "$corpus"; then
        echo "$name found a failing input in $artifacts"
        status=1
    fi
done
exit $status
