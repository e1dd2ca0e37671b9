#!/usr/bin/env bash
# Builds the module into the project's virtual environment and redraws the
# figures of docs/ from real draws. An argument names another output folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${CLOAKWEAVE_VENV:-$root/.venv}
"$root/scripts/setup-venv.sh" docs
exec "$venv/bin/python" "$root/docs/plots.py" "$@"
