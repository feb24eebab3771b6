#!/usr/bin/env bash
# Installs what building and running need, builds a release build into build/
# when it is missing or out of date, and starts Zarvel with the given files.
# Files are named relative to the directory it is run from. Only a first build
# says so; an up-to-date build prints nothing, a failed one its log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/tools/install-deps.sh" run
build=$root/build
log=$build/run-build.log
if [[ ! -x "$build/zarvel" ]]; then
  echo "run.sh: building Zarvel into $build (once; later launches rebuild only what changed)" >&2
fi
mkdir -p "$build"
# Configured once; the build itself configures again when CMakeLists change.
configure=(true)
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  configure=(cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARVEL_TESTS=OFF -DZARVEL_BENCH=OFF)
fi
if ! { "${configure[@]}" && cmake --build "$build" -j"$(nproc)" --target zarvel; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed (log in $log)" >&2
  exit 1
fi
exec "$build/zarvel" "$@"
