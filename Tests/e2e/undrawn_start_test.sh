#!/usr/bin/env bash
# The index service starts even when the window is never drawn, under Xvfb:
#
#   Tests/e2e/undrawn_start_test.sh [BUILD_DIR]   (CTest: e2e.undrawn_start_test)
#
# A stand-in window manager (withholding_wm) takes every map request and
# grants none, as a window manager starting at the same moment as the
# program can lose one. The program, started with its window shown, must
# still read its roots into an index, answer `vtl search` with the paths a
# fresh scan gives, and follow a file made after it started.
#
# Needs Xvfb and xwininfo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
. "$here/common.sh"
app="$BUILD/Sources/Vantrel/ui/vantrel"
vtl="$BUILD/Sources/vtl/vtl"
wm="$BUILD/Tests/e2e/withholding_wm"

e2e_need Xvfb xwininfo
for exe in "$app" "$vtl" "$wm"; do
  [ -x "$exe" ] || e2e_die "missing $exe (ninja -C $BUILD vantrel vtl withholding_wm)"
done
WM_PID=""
cleanup() {
  if [ -n "$WM_PID" ]; then kill "$WM_PID" 2>/dev/null || true; wait "$WM_PID" 2>/dev/null || true; fi
  e2e_cleanup
}
trap cleanup EXIT
e2e_start_x
e2e_make_home
tree="$E2E_ROOT/tree"
e2e_make_tree "$tree"
e2e_settings "$tree" en

"$wm" >"$E2E_ROOT/wm.out" 2>&1 &
WM_PID=$!
e2e_wait_for "the stand-in window manager" grep -q '^ready' "$E2E_ROOT/wm.out"

e2e_launch "$app"
e2e_wait_for "the window's map request" grep -q '^withheld' "$E2E_ROOT/wm.out"
e2e_wait_mark 'vtl-trace bootstrapped .*undrawn'
e2e_wait_mark 'vtl-trace search-ready'
! grep -q 'vtl-trace first-paint' "$E2E_ROOT/trace.log" || e2e_die "the window was drawn after all"
wid=$(sed -n 's/^withheld //p' "$E2E_ROOT/wm.out" | head -1)
xwininfo -id "$wid" | grep -q 'Map State: IsUnMapped' || e2e_die "the window $wid was mapped"
echo "e2e: the window stayed unmapped; the index service started without it"

# The program answers from its index what a fresh scan of the roots holds.
same_as_a_scan() {
  "$vtl" index "$tree" --db "$E2E_ROOT/fresh.vtl" >/dev/null
  "$vtl" search --db "$E2E_ROOT/fresh.vtl" --limit 4000 --sort path '' >"$E2E_ROOT/want"
  "$vtl" search --limit 4000 --sort path '' >"$E2E_ROOT/got" 2>/dev/null || return 1
  cmp -s "$E2E_ROOT/want" "$E2E_ROOT/got"
}
[ -S "$XDG_RUNTIME_DIR/vantrel-search.socket" ] || e2e_die "the program opened no search socket"
e2e_wait_for "the program's paths to equal a scan's" same_as_a_scan
echo "e2e: vtl search answers from the program's index ($(wc -l <"$E2E_ROOT/got") paths)"

# Changes on disk are followed.
touch "$tree/Downloads/invoice-late.pdf"
rm "$tree/Music/song.mp3"
e2e_wait_for "the program to follow the changes" same_as_a_scan
grep -q '/Downloads/invoice-late.pdf$' "$E2E_ROOT/got" || e2e_die "the new file is missing"
echo "e2e: a file made and one deleted after the start are followed"
