#!/usr/bin/env bash
# Makes docs/screenshot.png, the picture at the top of the README and in the
# software-centre entry: the real viewer, from the build in build/ (or the
# folder given), on GIFs made for it by tools/screenshot_kit.cpp, wound in
# its spiral under Xvfb with openbox as the window manager.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshot.png

"$root/tools/install-deps.sh" test
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target zarvel screenshot_kit >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvel-screenshot.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
until [[ -s "$work/display" ]]; do sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
xsetroot -solid '#3b4252'
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.05; done

mkdir -m 700 "$work/runtime" "$work/gifs"
mapfile -t names < <("$build/screenshot_kit" gifs "$work/gifs")
cd "$work/gifs"
XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb "$build/zarvel" "${names[@]}" &
zarvel_pid=$!
pids=("$zarvel_pid" "${pids[@]}")
deadline=$((SECONDS + 30))
until (($(xdotool search --onlyvisible --pid "$zarvel_pid" 2>/dev/null | wc -l) >= ${#names[@]})); do
  if ((SECONDS > deadline)); then
    echo "screenshot.sh: the windows did not all appear" >&2
    exit 1
  fi
  sleep 0.1
done
# Frames on screen and the newest window's decorations drawn.
sleep 1.5
mkdir -p "$(dirname "$out")"
"$build/screenshot_kit" grab "$out"
echo "screenshot.sh: wrote $out ($(stat -c %s "$out") bytes)"
