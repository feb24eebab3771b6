#!/usr/bin/env bash
# Installs the Debian 12 packages Zarvel needs. `install-deps.sh run` installs
# what building and running the viewer take; `install-deps.sh test` (the
# default) adds what the tests, the benchmarks and fuzzing take. Idempotent
# and non-interactive: when everything is present it touches neither the
# network nor the package database.
set -euo pipefail

set_name=${1:-test}
run_packages=(
  build-essential cmake pkg-config
  qt6-base-dev                # Qt Core, Gui, Widgets
  qt6-base-private-dev        # Qt6::GuiPrivate: the native interface to X11
  libxcb1-dev                 # aspect ratio hints; the tests read windows back
  libxcb-shm0-dev             # frames shown from memory shared with the X server
  qt6-qpa-plugins             # Qt's xcb and offscreen platforms at run time
  fonts-dejavu-core           # a font for the hint label where none is installed
  librsvg2-bin                # the icon's PNG sizes from its SVG
)
test_packages=(
  libgif-dev                  # GIF fixtures in tests; the baseline decoder in benchmarks
  libgtest-dev googletest
  xvfb openbox                # a real X server and window manager
  x11-xserver-utils           # xrandr: monitors on a test's own X server
  xdotool xclip               # real key presses and resizes; the clipboard
  libxcb-xkb-dev              # hearing the alert sound (XKB bell notifications)
  libxcb-record0-dev          # counting what a window puts, seen or not (RECORD)
  dbus-daemon libglib2.0-bin  # a private session bus and gdbus: the global menu test
  x11-utils                   # xprop to see the window manager up; xmessage
  desktop-file-utils          # desktop-file-validate for the installed .desktop entry
  appstream                   # appstreamcli validates the software-centre metadata
  man-db                      # man renders the manual page, with groff's warnings
  lintian                     # checks the .deb as Debian checks its packages
  # fuzzing and benchmarks
  clang libbenchmark-dev
  libavcodec-dev libavformat-dev libavutil-dev gifsicle
  libxcb-xtest0-dev           # command_bench presses keys as a keyboard does
  libxcb-damage0-dev          # playback_bench counts the frames that reached the screen
)
case $set_name in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh [run|test]" >&2
    exit 2
    ;;
esac

# One dpkg-query for all: packages it does not know are simply not listed.
declare -A installed=()
while read -r name status; do
  [[ "$status" == installed ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
sudo=()
if ((EUID != 0)); then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
