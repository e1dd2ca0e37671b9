#!/usr/bin/env bash
# Runs the tests under AddressSanitizer and UndefinedBehaviorSanitizer: the C++
# unit tests, then the Python tests against a sanitized build of the module,
# installed into a virtual environment of its own (.venv-sanitized).
# Any finding stops the run. Extra arguments go to pytest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitizers=address,undefined,float-cast-overflow
venv=$root/.venv-sanitized

"$root/scripts/system-deps.sh" test
# Instrumented code makes GCC's flow warnings (maybe-uninitialized) misfire,
# so warnings stay warnings here; the plain builds hold them as errors.
CLOAKWEAVE_VENV=$venv SKBUILD_BUILD_DIR=$root/build/sanitized-module \
    SKBUILD_CMAKE_BUILD_TYPE=RelWithDebInfo \
    CMAKE_ARGS="${CMAKE_ARGS:-} -DCLOAKWEAVE_SANITIZE=$sanitizers -DCLOAKWEAVE_WERROR=OFF" \
    "$root/scripts/setup-venv.sh" test
export PATH="$venv/bin:$PATH"  # cmake and ninja from the test group

build=$root/build/sanitized-tests
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCLOAKWEAVE_MODULE=OFF -DCLOAKWEAVE_TESTS=ON -DCLOAKWEAVE_SANITIZE=$sanitizers \
    ${CMAKE_ARGS:-} -DCLOAKWEAVE_WERROR=OFF >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --no-tests=error

# The interpreter is not instrumented, so the sanitizer runtime must be loaded
# first, and the C++ runtime with it so that it can intercept exceptions; the
# interpreter keeps memory to the end by design, so leak reports would be
# about it, not the module.
cd "$root"
LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1 \
CLOAKWEAVE_SANITIZED=1 \
    python -m pytest "$@"
