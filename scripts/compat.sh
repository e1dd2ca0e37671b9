#!/usr/bin/env bash
# Builds the module into the project's virtual environment, then runs the
# statement corpus on SQLite, DuckDB and a PostgreSQL server of its own, and
# prints the compatibility table of README.md. Arguments go to
# scripts/compat_table.py (--rows: each statement's outcome; --expected: the
# table of the corpus's expected outcomes, without running anything).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${CLOAKWEAVE_VENV:-$root/.venv}
"$root/scripts/system-deps.sh" test
"$root/scripts/setup-venv.sh" test
exec "$venv/bin/python" "$root/scripts/compat_table.py" "$@"
