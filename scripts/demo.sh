#!/usr/bin/env bash
# Builds the module into the project's virtual environment and runs the demonstration.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${CLOAKWEAVE_VENV:-$root/.venv}
"$root/scripts/setup-venv.sh"
exec "$venv/bin/python" "$root/examples/demo.py"
