#!/usr/bin/env bash
# Builds the module into the project's virtual environment and runs every
# test: the C++ unit tests, then the Python tests against the installed module.
# Extra arguments go to pytest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${CLOAKWEAVE_VENV:-$root/.venv}
build=$root/build/tests

"$root/scripts/system-deps.sh" test
"$root/scripts/setup-venv.sh" test

export PATH="$venv/bin:$PATH"  # cmake and ninja from the test group
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCLOAKWEAVE_MODULE=OFF -DCLOAKWEAVE_TESTS=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --no-tests=error

cd "$root"
python -m pytest "$@"
