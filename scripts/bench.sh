#!/usr/bin/env bash
# Builds the module, the benchmark-only memcpy floor and the C++
# micro-benchmarks, then runs the benchmarks (not part of the tests).
#   bash scripts/bench.sh            the C++ micro-benchmarks, then the Python table
#   bash scripts/bench.sh python ... only the Python table; further arguments go
#                                    to benchmarks/run.py (e.g. --sizes 100B,1MB)
#   bash scripts/bench.sh micro ...  only the micro-benchmarks; further arguments
#                                    go to Google Benchmark
#   bash scripts/bench.sh libraries ...  the noise against the samplers of other
#                                    differential-privacy libraries, installed into
#                                    an environment of their own (.venv-bench-libraries);
#                                    further arguments go to benchmarks/dp_libraries.py
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${CLOAKWEAVE_VENV:-$root/.venv}
build=$root/build/bench
what=all
if [ $# -gt 0 ] && { [ "$1" = python ] || [ "$1" = micro ] || [ "$1" = libraries ]; }; then
    what=$1
    shift
fi
groups=(bench)
if [ "$what" = libraries ]; then
    # They bring numpy, scikit-learn and more, which the project's environment does without.
    venv=${CLOAKWEAVE_VENV:-$root/.venv-bench-libraries}
    groups+=(bench-libraries)
fi

"$root/scripts/system-deps.sh" bench
CLOAKWEAVE_VENV=$venv "$root/scripts/setup-venv.sh" "${groups[@]}"
export PATH="$venv/bin:$PATH"  # cmake and ninja from the bench group

# The floor is built like the module: same compiler, flags and Python.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCLOAKWEAVE_MODULE=OFF -DCLOAKWEAVE_BENCHMARKS=ON \
    -DPython_EXECUTABLE="$venv/bin/python" \
    -Dpybind11_DIR="$("$venv/bin/python" -m pybind11 --cmakedir)" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build"

if [ "$what" = libraries ]; then
    PYTHONPATH=$build exec "$venv/bin/python" "$root/benchmarks/dp_libraries.py" "$@"
fi
if [ "$what" != python ]; then
    "$build/micro_benchmarks" "$@"
    "$build/noise_benchmarks" "$@"
fi
if [ "$what" != micro ]; then
    PYTHONPATH=$build exec python "$root/benchmarks/run.py" "$@"
fi
