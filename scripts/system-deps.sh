#!/usr/bin/env bash
# Installs the Debian packages that the named tasks need, when any is missing.
#   test:  a C++ compiler, GoogleTest, binutils (nm), the PostgreSQL server that
#          the engine tests start
#   fuzz:  clang with its libFuzzer and sanitizer runtimes
#   bench: Google Benchmark
set -euo pipefail

packages=()
for task in "$@"; do
    case "$task" in
        test) packages+=(g++ libgtest-dev binutils postgresql) ;;
        fuzz) packages+=(clang libclang-rt-14-dev) ;;
        bench) packages+=(g++ libbenchmark-dev) ;;
        *) echo "unknown task: $task" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "missing Debian packages: ${missing[*]} (install them, or run as root)" >&2
    exit 1
fi
echo "installing Debian packages: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
