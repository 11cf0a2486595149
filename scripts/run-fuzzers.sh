#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time (FUZZ_SECONDS, default 60).
# Crash inputs land in <build>/fuzz-artifacts/<target>/; turn each into a regression
# fixture under tests/fuzz/regressions/<target>/.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for bin in "$build"/fuzz/*_fuzz; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    corpus="$build/fuzz-corpus/$name"
    artifacts="$build/fuzz-artifacts/$name"
    mkdir -p "$corpus" "$artifacts"
    [ -d "$root/tests/fuzz/corpus/$name" ] && cp -n "$root/tests/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
    [ -d "$root/tests/fuzz/regressions/$name" ] && cp -n "$root/tests/fuzz/regressions/$name"/* "$corpus"/ 2>/dev/null || true
    echo "== $name for ${seconds}s"
    if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
            -artifact_prefix="$artifacts/" "$corpus"; then
        echo "$name found a failing input in $artifacts"
        status=1
    fi
done
exit $status
