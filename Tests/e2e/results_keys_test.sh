#!/usr/bin/env bash
# End to end on the real program under Xvfb: typing a query, the results
# table, the keyboard commands, double click and context menu, the global
# hot key Alt+Space, and the hand-over from a later launch.
#
#   Tests/e2e/results_keys_test.sh [BUILD_DIR] [SHOTS_DIR]
#
# BUILD_DIR defaults to ./build (it needs vantrel and vtl). With SHOTS_DIR
# (or $VTL_E2E_SHOTS) the results table with a selection is saved there as
# results-selected.png. Opening a file runs a private desktop handler that
# writes the path down (xdg-open with a mimeapps.list of a private home);
# no real application or browser is started. Everything lives in a
# temporary folder and on a private X server, both removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
SHOTS=${2:-${VTL_E2E_SHOTS:-}}
. "$here/common.sh"

e2e_need Xvfb xdotool xclip xwininfo xdg-open file
for exe in Sources/Vantrel/ui/vantrel Sources/vtl/vtl; do
  [ -x "$BUILD/$exe" ] || e2e_die "missing $BUILD/$exe (ninja -C $BUILD vantrel vtl)"
done
# The test runner may ask for offscreen drawing; this program draws on X.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
trap e2e_cleanup EXIT
app="$BUILD/Sources/Vantrel/ui/vantrel"

e2e_start_x
e2e_make_home
echo "e2e: X server :$DISPLAY_NUM, home $HOME"

# ---- Fixture: names holding "alpha", and a few that match only the
# beginning of it, so every typed letter changes the hits.
tree="$E2E_ROOT/tree"
mkdir -p "$tree/docs/alpha-folder" "$tree/other" "$tree/music"
for f in docs/alpha-report.txt docs/alpha-notes.txt docs/alpha-budget.txt other/alpha-list.txt \
         other/alpha-plan.txt music/alpha-song.txt docs/ralph.txt docs/alpine.txt docs/beta.txt; do
  echo "text of $f" >"$tree/$f"
done
expected_hits=7 # six files and the folder
e2e_settings "$tree" en
e2e_index "$tree"

# ---- The desktop's default application: writes down what it was given.
opened="$E2E_ROOT/opened.txt"
: >"$opened"
mkdir -p "$E2E_ROOT/bin" "$XDG_DATA_HOME/applications"
cat >"$E2E_ROOT/bin/record-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$opened"
EOF
chmod +x "$E2E_ROOT/bin/record-open"
cat >"$XDG_DATA_HOME/applications/vantrel-e2e-open.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Record
Exec=$E2E_ROOT/bin/record-open %f
MimeType=text/plain;inode/directory;
NoDisplay=true
EOF
for list in "$XDG_CONFIG_HOME/mimeapps.list" "$XDG_DATA_HOME/applications/mimeapps.list"; do
  printf '[Default Applications]\ntext/plain=vantrel-e2e-open.desktop\ninode/directory=vantrel-e2e-open.desktop\n' >"$list"
done
# Whatever xdg-open does not find a handler for goes to the recorder too,
# never to a browser.
export BROWSER="$E2E_ROOT/bin/record-open"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID

# ---- Helpers -------------------------------------------------------------------------

clip() { xclip -o -selection clipboard 2>/dev/null || true; }

clip_is() { [ "$(clip)" = "$1" ]; }
clip_not() { local c; c=$(clip); [ -n "$c" ] && [ "$c" != "$1" ]; }
opened_last_is() { [ "$(tail -n 1 "$opened")" = "$1" ]; }
mapped() { xwininfo -id "$wid" | grep -q 'Map State: IsViewable'; }
unmapped() { ! mapped; }
focused() { [ "$(xdotool getwindowfocus)" = "$wid" ]; }
position() { eval "$(xdotool getwindowgeometry --shell "$wid")"; echo "$X,$Y"; }
at() { [ "$(position)" = "$1" ]; }
centred() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  local cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
  [ $((cx > 640 ? cx - 640 : 640 - cx)) -le 2 ] && [ $((cy > 400 ? cy - 400 : 400 - cy)) -le 2 ]
}
# The program's own view of the active window: its trace marks.
actives() { grep -c 'vtl-trace window-active .*mainWindow' "$E2E_ROOT/trace.log" || true; }
active_since() { [ "$(actives)" -gt "$1" ]; }

# Copies the current hit's path with Shift-Ctrl-C and prints it, once the
# clipboard differs from `previous`.
copy_after() {
  xdotool key ctrl+shift+c
  e2e_wait_for "the clipboard to change from '$1'" clip_not "$1"
  clip
}

# ---- Start, type, results ------------------------------------------------------------------

e2e_launch "$app"
e2e_wait_mark 'vtl-trace bootstrapped'
e2e_wait_mark 'vtl-trace hotkey .*status=0'
wid=$(e2e_window)
echo "e2e: window $wid"

xdotool type --delay 40 alpha
# The results of the whole word: painted after the fifth key, all rows.
e2e_wait_results_after_key 5
e2e_wait_for "the $expected_hits hits of 'alpha'" \
  awk -v n=5 -v rows="$expected_hits" \
      '/^vtl-trace key /{k++} k>=n && $0 ~ ("results-painted .*rows=" rows " ") {f=1} END{exit !f}' "$E2E_ROOT/trace.log"
top=$(grep 'results-painted' "$E2E_ROOT/trace.log" | tail -1 | sed -n 's/.* top=\([0-9]*\).*/\1/p')
[ -n "$top" ] || e2e_die "no row position in the trace"
echo "e2e: $expected_hits rows, the first at y=$top"

# ---- Sorting: the Name title twice sorts by name, descending ---------------------------------------

hit_path() { # the fixture path of a hit name
  case "$1" in
    alpha-folder) echo "$tree/docs/alpha-folder" ;;
    alpha-list.txt | alpha-plan.txt) echo "$tree/other/$1" ;;
    alpha-song.txt) echo "$tree/music/$1" ;;
    *) echo "$tree/docs/$1" ;;
  esac
}
song=$(hit_path alpha-song.txt) report=$(hit_path alpha-report.txt) plan=$(hit_path alpha-plan.txt)
notes=$(hit_path alpha-notes.txt) budget=$(hit_path alpha-budget.txt)

xdotool mousemove --window "$wid" 30 $((top - 12)) click 1
sleep 0.6 # longer than a double click
xdotool click 1
# Shift-Ctrl-C with nothing selected copies the first row: repeated until
# the descending order has arrived.
copied_first() { xdotool key ctrl+shift+c; sleep 0.05; clip_is "$song"; }
e2e_wait_for "the first row to be $song after sorting by name, descending" copied_first
echo "e2e: sorted by name, descending"

# ---- Keyboard: copy, move, clamp, open, reveal ------------------------------------------------

# Down selects the first row, Down again the second.
xdotool key Down Down
[ "$(copy_after "$song")" = "$report" ] || e2e_die "Down Down did not select the second row"
xdotool key Up
[ "$(copy_after "$report")" = "$song" ] || e2e_die "Up did not return to the first row"
# Past the end the selection stays on the last row, past the start on the first.
for _ in $(seq 1 $((expected_hits + 3))); do xdotool key Down; done
[ "$(copy_after "$song")" = "$budget" ] || e2e_die "Down past the end did not stay on the last row"
for _ in $(seq 1 $((expected_hits + 3))); do xdotool key Up; done
[ "$(copy_after "$budget")" = "$song" ] || e2e_die "Up past the start did not stay on the first row"
echo "e2e: Shift-Ctrl-C, Down and Up move and clamp the selection"

# Return opens the selected (first) hit with the default application.
xdotool key Return
e2e_wait_for "Return to open $song" opened_last_is "$song"
# Shift-Ctrl-R reveals the second: without a file manager on the bus, its folder opens.
xdotool key Down
[ "$(copy_after "$song")" = "$report" ] || e2e_die "Down did not select the second row"
xdotool key ctrl+shift+r
e2e_wait_for "Shift-Ctrl-R to show the folder of $report" opened_last_is "$(dirname "$report")"
echo "e2e: Return opened the hit, Shift-Ctrl-R its folder"

if [ -n "$SHOTS" ]; then
  mkdir -p "$SHOTS"
  xdotool mousemove --window "$wid" 5 5 # no hover
  sleep 0.3                             # the last frame on screen (the caret blinks)
  import -window "$wid" "$SHOTS/results-selected.png"
  echo "e2e: $SHOTS/results-selected.png"
fi

# ---- Mouse: double click opens, the context menu leaves the selection ----------------------------

row_y() { echo $((top + $1 * 30 + 15)); }
xdotool mousemove --window "$wid" 500 "$(row_y 2)" click --repeat 2 --delay 80 1
[ "$(copy_after "$report")" = "$plan" ] || e2e_die "the double click did not select the third row"
e2e_wait_for "the double click to open $plan" opened_last_is "$plan"
# The menu of the fourth row: Open, Reveal in Finder, Copy path.
xdotool mousemove --window "$wid" 500 "$(row_y 3)" click 3
sleep 0.3 # the menu maps
xdotool key Down Down Down Return
e2e_wait_for "Copy path from the context menu" clip_is "$notes"
[ "$(copy_after "$notes")" = "$plan" ] || e2e_die "the context menu changed the selection"
echo "e2e: a double click opened the third row, its menu copied the fourth row's path and kept the selection"

# Escape empties the search text.
empties=$(grep -c 'results-empty' "$E2E_ROOT/trace.log" || true)
xdotool key Escape
e2e_wait_mark 'vtl-trace results-empty' $((empties + 1))

# ---- Alt+Space --------------------------------------------------------------------------------------

xdotool windowmove "$wid" 20 30
e2e_wait_for "the window to move" at 20,30
xdotool key alt+space
e2e_wait_for "Alt+Space to hide the window" unmapped
before=$(actives)
xdotool key alt+space
e2e_wait_for "Alt+Space to show the window" mapped
e2e_wait_for "the shown window to have the focus" focused
e2e_wait_for "the program to take the shown window as active" active_since "$before"
e2e_wait_for "the shown window to be centred" centred
echo "e2e: Alt+Space hid the window and showed it again, centred and active"
# The same with NumLock and CapsLock on.
xdotool key Num_Lock Caps_Lock
xdotool key alt+space
e2e_wait_for "Alt+Space with the locks on to hide the window" unmapped
before=$(actives)
xdotool key alt+space
e2e_wait_for "Alt+Space with the locks on to show the window" mapped
e2e_wait_for "the program to take the shown window as active" active_since "$before"
xdotool key Num_Lock Caps_Lock
echo "e2e: Alt+Space works with NumLock and CapsLock on"

# Held by another client: a second program with a socket of its own
# cannot grab the key and says so.
mkdir -p "$E2E_ROOT/run2" && chmod 700 "$E2E_ROOT/run2"
XDG_RUNTIME_DIR="$E2E_ROOT/run2" VTL_TRACE=1 "$app" >/dev/null 2>"$E2E_ROOT/trace2.log" &
other=$!
e2e_wait_for "the second program's hot key report" grep -qs 'vtl-trace hotkey .*status=10' "$E2E_ROOT/trace2.log"
kill "$other"
wait "$other" 2>/dev/null || true
echo "e2e: a second holder of Alt+Space is refused (BadAccess)"
# Its window took the focus; ours gets it back.
xdotool windowfocus "$wid"
e2e_wait_for "the window to be active" focused

# ---- Later launches -------------------------------------------------------------------------------

xdotool windowmove "$wid" 40 50
e2e_wait_for "the window to move" at 40,50
timeout 10 "$app" --toggle || e2e_die "vantrel --toggle did not hand over"
e2e_wait_for "--toggle to hide the active window" unmapped
before=$(actives)
timeout 10 "$app" || e2e_die "a plain second launch did not hand over"
e2e_wait_for "a second launch to show the window" mapped
e2e_wait_for "the window to have the focus again" focused
e2e_wait_for "the program to take the window as active again" active_since "$before"
[ "$(position)" = "40,50" ] || e2e_die "showing moved the window to $(position)"
kill -0 "$APP_PID" || e2e_die "the program ended"
echo "e2e: --toggle hid the window, a plain launch showed it where it was"

timeout 10 "$app" --quit || e2e_die "vantrel --quit did not hand over"
for _ in $(seq 1 200); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$APP_PID" 2>/dev/null; then e2e_die "--quit did not end the program"; fi
rc=0
wait "$APP_PID" || rc=$?
APP_PID=""
[ "$rc" -eq 0 ] || e2e_die "the program ended with status $rc"
# With nothing running, --quit starts nothing.
timeout 10 "$app" --quit || e2e_die "--quit without an instance failed"
echo "e2e: --quit ended the program; all checks passed"
