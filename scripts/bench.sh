#!/usr/bin/env bash
# Builds the module, the benchmark-only memcpy floor and the C++
# micro-benchmarks, then runs the benchmarks (not part of the tests).
#   bash scripts/bench.sh            the C++ micro-benchmarks, then the Python table
#   bash scripts/bench.sh python ... only the Python table; further arguments go
#                                    to benchmarks/run.py (e.g. --sizes 100B,1MB)
#   bash scripts/bench.sh micro ...  only the micro-benchmarks; further arguments
#                                    go to Google Benchmark
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${CLOAKWEAVE_VENV:-$root/.venv}
build=$root/build/bench
what=all
if [ $# -gt 0 ] && { [ "$1" = python ] || [ "$1" = micro ]; }; then
    what=$1
    shift
fi

"$root/scripts/system-deps.sh" bench
"$root/scripts/setup-venv.sh" bench
export PATH="$venv/bin:$PATH"  # cmake and ninja from the bench group

# The floor is built like the module: same compiler, flags and Python.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCLOAKWEAVE_MODULE=OFF -DCLOAKWEAVE_BENCHMARKS=ON \
    -DPython_EXECUTABLE="$venv/bin/python" \
    -Dpybind11_DIR="$("$venv/bin/python" -m pybind11 --cmakedir)" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build"

if [ "$what" != python ]; then
    "$build/micro_benchmarks" "$@"
fi
if [ "$what" != micro ]; then
    PYTHONPATH=$build exec python "$root/benchmarks/run.py" "$@"
fi
