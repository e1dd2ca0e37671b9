#!/usr/bin/env bash
# Runs the C++ unit tests under ThreadSanitizer, among them the noise functions
# drawing on eight threads at once. Any data race fails the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${CLOAKWEAVE_VENV:-$root/.venv}
build=$root/build/tsan-tests

"$root/scripts/system-deps.sh" test
"$root/scripts/setup-venv.sh" --tools-only test
export PATH="$venv/bin:$PATH"  # cmake and ninja from the test group

# Warnings stay warnings in instrumented builds, as in sanitize.sh.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCLOAKWEAVE_MODULE=OFF -DCLOAKWEAVE_TESTS=ON -DCLOAKWEAVE_SANITIZE=thread \
    ${CMAKE_ARGS:-} -DCLOAKWEAVE_WERROR=OFF >/dev/null
cmake --build "$build"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$build" --output-on-failure --no-tests=error
