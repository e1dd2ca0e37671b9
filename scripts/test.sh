#!/usr/bin/env bash
# Builds the module into the project's virtual environment and runs every test.
# Extra arguments go to pytest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${CLOAKWEAVE_VENV:-$root/.venv}
"$root/scripts/setup-venv.sh" test
cd "$root"
exec "$venv/bin/python" -m pytest "$@"
