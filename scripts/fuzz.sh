#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from the seed
# corpus in fuzz/corpus/. New inputs go to fuzz/work/, crashes to fuzz/artifacts/.
#   bash scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build=$root/build/fuzz
venv=${CLOAKWEAVE_VENV:-$root/.venv}

"$root/scripts/system-deps.sh" fuzz
"$root/scripts/setup-venv.sh" --tools-only test
export PATH="$venv/bin:$PATH"  # cmake and ninja from the test group

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCLOAKWEAVE_MODULE=OFF -DCLOAKWEAVE_FUZZ=ON -DCLOAKWEAVE_SANITIZE=address,undefined \
    ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build"

mkdir -p "$root/fuzz/artifacts"
for target in padding rewrite noise scanner utf8 structure; do
    work=$root/fuzz/work/$target
    log=$root/fuzz/work/$target.log
    mkdir -p "$work"
    echo "== ${target}_fuzzer: ${seconds} s"
    if ! "$build/${target}_fuzzer" "$work" "$root/fuzz/corpus/$target" \
        -seed=1 -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -artifact_prefix="$root/fuzz/artifacts/${target}-" -print_final_stats=1 >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "${target}_fuzzer failed; the input is in fuzz/artifacts/" >&2
        exit 1
    fi
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::new_units_added)' "$log"
done
