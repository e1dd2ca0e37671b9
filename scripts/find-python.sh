#!/usr/bin/env bash
# Prints the path of a CPython 3.13 interpreter, or fails.
# Order: $CLOAKWEAVE_PYTHON, python3.13 on PATH, pyenv's installs of 3.13.
set -euo pipefail

is_python313() {
    # A CPython 3.13 with the interpreter lock (not the free-threaded build).
    [ -n "$1" ] && "$1" -c 'import sys, sysconfig, platform
sys.exit(not (platform.python_implementation() == "CPython" and sys.version_info[:2] == (3, 13)
              and not sysconfig.get_config_var("Py_GIL_DISABLED")))' \
        >/dev/null 2>&1
}

if [ -n "${CLOAKWEAVE_PYTHON:-}" ]; then
    if is_python313 "$CLOAKWEAVE_PYTHON"; then
        command -v "$CLOAKWEAVE_PYTHON"
        exit 0
    fi
    echo "CLOAKWEAVE_PYTHON=$CLOAKWEAVE_PYTHON is not a CPython 3.13 interpreter" >&2
    exit 1
fi

candidates=()
if command -v python3.13 >/dev/null 2>&1; then
    candidates+=("$(command -v python3.13)")
fi
pyenv_root=""
if command -v pyenv >/dev/null 2>&1; then
    pyenv_root=$(pyenv root 2>/dev/null || true)
fi
for root in "$pyenv_root" "${PYENV_ROOT:-}" "$HOME/.pyenv"; do
    [ -n "$root" ] || continue
    # Newest patch release first.
    while IFS= read -r found; do
        candidates+=("$found")
    done < <(ls -d "$root"/versions/3.13.*/bin/python3.13 2>/dev/null | sort -V -r)
done

for candidate in "${candidates[@]}"; do
    if is_python313 "$candidate"; then
        echo "$candidate"
        exit 0
    fi
done

echo "No CPython 3.13 found: install it (python3.13 on PATH or pyenv install 3.13)," \
     "or point CLOAKWEAVE_PYTHON at one." >&2
exit 1
