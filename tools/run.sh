#!/usr/bin/env bash
# Installs what is missing, builds a release build into build/ and starts
# Zarvel with the given files.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target zarvel
exec build/zarvel "$@"
