#!/usr/bin/env bash
# Creates (or reuses) the project's virtual environment with CPython 3.13,
# installs the dependency groups named as arguments, and builds and installs
# the module into it. Prints nothing but errors and pip's progress on failure.
#   --tools-only  install the groups but not the module (for C++-only builds)
#   CLOAKWEAVE_VENV    where the environment lives (default: .venv in the project)
#   CLOAKWEAVE_PYTHON  the interpreter to use (default: found by find-python.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${CLOAKWEAVE_VENV:-$root/.venv}

if ! "$venv/bin/python" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13))' 2>/dev/null; then
    python=$("$root/scripts/find-python.sh")
    rm -rf "$venv"
    "$python" -m venv "$venv"
fi
# Dependency groups need pip 25.1 or newer.
"$venv/bin/python" -m pip install --quiet --disable-pip-version-check --upgrade "pip>=25.1"

project=(.)
groups=()
for arg in "$@"; do
    if [ "$arg" = --tools-only ]; then
        project=()
    else
        groups+=(--group "$arg")
    fi
done
cd "$root"
"$venv/bin/python" -m pip install --quiet --disable-pip-version-check "${groups[@]}" "${project[@]}"
