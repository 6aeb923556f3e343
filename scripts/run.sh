#!/usr/bin/env bash
# Sets up, builds and starts Vantrel: the search window (Alt+Space shows and
# hides it). Arguments are passed to the program (--show, --toggle).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTL_WERROR=ON >/dev/null
ninja -C build -j"$(nproc)" vantrel vtl
app=./build/Sources/Vantrel/ui/vantrel
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (DISPLAY/WAYLAND_DISPLAY unset); starting on a virtual X server" >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$app" "$@"
fi
exec "$app" "$@"
