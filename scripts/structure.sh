#!/usr/bin/env bash
# Structural padding (cloakweave.pad), measured:
#   bash scripts/structure.sh [--rows]   runs tests/corpus/structure.sql on SQLite, DuckDB
#                                        and a PostgreSQL server of its own, and prints the
#                                        placement table of README.md
#   bash scripts/structure.sh bench ...  builds the module, the binding floor and the C++
#                                        timing program, and prints the benchmark table
#                                        (further arguments go to benchmarks/structure.py)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${CLOAKWEAVE_VENV:-$root/.venv}

if [ "${1:-}" != bench ]; then
    "$root/scripts/system-deps.sh" test
    "$root/scripts/setup-venv.sh" test
    exec "$venv/bin/python" "$root/scripts/structure_table.py" "$@"
fi
shift
build=$root/build/bench
"$root/scripts/system-deps.sh" bench
"$root/scripts/setup-venv.sh" bench
export PATH="$venv/bin:$PATH"  # cmake and ninja from the bench group
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCLOAKWEAVE_MODULE=OFF -DCLOAKWEAVE_BENCHMARKS=ON \
    -DPython_EXECUTABLE="$venv/bin/python" \
    -Dpybind11_DIR="$("$venv/bin/python" -m pybind11 --cmakedir)" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target _cloakweave_floor structure_timing
PYTHONPATH=$build exec python "$root/benchmarks/structure.py" --timing "$build/structure_timing" "$@"
