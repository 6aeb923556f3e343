#!/usr/bin/env bash
# Screenshots of the search window under Xvfb, for comparing with the design:
#
#   Tests/e2e/screenshots.sh [BUILD_DIR] [OUT_DIR]
#
# BUILD_DIR defaults to ./build (it needs vantrel, vantrel_e2e and vtl);
# OUT_DIR defaults to /tmp/vantrel-shots. Each shot is one PNG of the main
# window at 1060 x 700 content:
#
#   01-empty.png       fresh start, nothing typed
#   02-results.png     "invoice" typed
#   03-indexing.png    a rebuild running (banner over the rows)
#   04-warnings.png    both warning bars
#   05-arabic.png      the Arabic interface with results
#   06-hebrew-empty.png the Hebrew interface, nothing typed
#   07-framed.png      under a window manager (openbox, when installed), after
#                      dragging the window by its header background
#
# Needs Xvfb, xdotool and ImageMagick's import. Nothing outside a temporary
# folder (and OUT_DIR) is touched; the images are not part of the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
OUT=${2:-/tmp/vantrel-shots}
. "$here/common.sh"

e2e_need Xvfb xdotool import
for exe in Sources/Vantrel/ui/vantrel Tests/widgets/vantrel_e2e Sources/vtl/vtl; do
  [ -x "$BUILD/$exe" ] || e2e_die "missing $BUILD/$exe (ninja -C $BUILD vantrel vantrel_e2e vtl)"
done
trap e2e_cleanup EXIT
mkdir -p "$OUT"

e2e_start_x
e2e_make_home

tree="$E2E_ROOT/tree"
e2e_make_tree "$tree"
e2e_index "$tree"

app="$BUILD/Sources/Vantrel/ui/vantrel"
harness="$BUILD/Tests/widgets/vantrel_e2e"

# One shot: start, wait until the content is up, run the action, capture.
shot() {
  local name=$1 lang=$2 action=$3; shift 3
  e2e_settings "$tree" "$lang"
  e2e_launch "$@"
  e2e_wait_mark 'vtl-trace bootstrapped'
  local wid
  wid=$(e2e_window)
  $action
  # Let the last frame reach the screen (the spinner and the caret keep
  # repainting, so there is no quiet moment to wait for).
  sleep 0.3
  import -window "$wid" "$OUT/$name.png"
  echo "e2e: $OUT/$name.png ($(identify -format '%wx%h' "$OUT/$name.png"))"
  e2e_stop_app
}

nothing() { :; }
type_invoice() {
  xdotool type --delay 40 "invoice"
  # The last letters do not change the hits, so no new paint follows them.
  e2e_wait_mark 'vtl-trace key' 7
  e2e_wait_mark 'vtl-trace results-painted .*rows=[1-9]'
}
wait_results() { e2e_wait_mark 'vtl-trace results-painted .*rows=[1-9]'; }

shot 01-empty en nothing "$app"
shot 02-results en type_invoice "$app"
VTL_DEMO_QUERY=invoice VTL_E2E_STATE=indexing shot 03-indexing en wait_results "$harness"
VTL_E2E_STATE=permission,suspect shot 04-warnings en nothing "$harness"
VTL_DEMO_QUERY=invoice shot 05-arabic ar wait_results "$app"
shot 06-hebrew-empty he nothing "$app"
# Under a window manager: the frame stays, and a drag on the header's
# background moves the window.
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  sleep 0.5
  e2e_settings "$tree" en
  e2e_launch "$app"
  e2e_wait_mark 'vtl-trace bootstrapped'
  wid=$(e2e_window)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  before="$X,$Y"
  # A point on the header between the headline and the statistics.
  xdotool mousemove --window "$wid" 560 30 mousedown 1
  sleep 0.2
  xdotool mousemove_relative --sync 60 40
  sleep 0.2
  xdotool mousemove_relative --sync 60 40 mouseup 1
  sleep 0.3
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  echo "e2e: dragging the header background moved the window from $before to $X,$Y"
  import -window root -crop 1280x800+0+0 "$OUT/07-framed.png"
  echo "e2e: $OUT/07-framed.png"
  e2e_stop_app
  kill "$wm_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
fi
echo "e2e: screenshots in $OUT"
