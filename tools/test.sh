#!/usr/bin/env bash
# Runs every test: installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-test/, starts a private X server with a
# window manager for the end-to-end tests, and runs CTest. Leaves no process
# behind. The exit status is CTest's. Arguments go to CTest, so that
# `tools/test.sh -R Spiral` runs a part of the suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/install-deps.sh test

jobs=${ZARVEL_JOBS:-$(nproc)}
build_started=$SECONDS
# ZARVEL_SANITIZE=OFF runs the same suite in a plain build (build-plain/),
# where a few tests the sanitizers cannot host (an address-space limit) run too.
if [[ ${ZARVEL_SANITIZE:-ON} == OFF ]]; then
  build=build-plain
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVEL_SANITIZE=OFF -DZARVEL_TESTS=ON -DZARVEL_BENCH=OFF >/dev/null
else
  build=build-test
  cmake -S . -B "$build" -DZARVEL_SANITIZE=ON -DZARVEL_TESTS=ON -DZARVEL_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$jobs"
build_seconds=$((SECONDS - build_started))

# Sanitizer reports fail the test that caused them. Leaks inside system
# libraries we cannot fix (fonts, plugin loading) are listed in lsan.supp.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"

session=$(mktemp -d "${TMPDIR:-/tmp}/zarvel-test.XXXXXX")
xvfb_pid=
wm_pid=
ctest_pid=
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  for pid in $ctest_pid $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $ctest_pid $wm_pid $xvfb_pid; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$session"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A runtime directory of our own keeps the application's single-instance
# channel away from any Zarvel the user is running.
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export HOME="$session/home"
mkdir "$HOME"
unset WAYLAND_DISPLAY SESSION_MANAGER

# -displayfd picks a free display number and writes it once the server
# accepts connections.
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -noreset \
  3>"$session/display" 2>"$session/xvfb.log" &
xvfb_pid=$!
deadline=$((SECONDS + 30))
until [[ -s "$session/display" ]]; do
  if ! kill -0 "$xvfb_pid" 2>/dev/null || ((SECONDS > deadline)); then
    echo "test.sh: Xvfb did not start" >&2
    cat "$session/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$session/display")"

openbox --sm-disable >"$session/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is up once it has announced itself on the root window.
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  if ! kill -0 "$wm_pid" 2>/dev/null || ((SECONDS > deadline)); then
    echo "test.sh: openbox did not start" >&2
    cat "$session/openbox.log" >&2
    exit 1
  fi
  sleep 0.05
done

tests_started=$SECONDS
# In the background and waited for, so that a signal to this script runs the
# cleanup at once instead of after the last test.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300 "$@" &
ctest_pid=$!
set +e
wait "$ctest_pid"
status=$?
ctest_pid=
set -e
echo "test.sh: build ${build_seconds}s, tests $((SECONDS - tests_started))s" >&2
exit "$status"
