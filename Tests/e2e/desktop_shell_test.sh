#!/usr/bin/env bash
# End to end on the real program under Xvfb with a window manager (openbox)
# and with a desktop portal: the window closes without quitting, and the
# global hot key is bound where the desktop lets it be.
#
#   Tests/e2e/desktop_shell_test.sh [BUILD_DIR] [SHOTS_DIR]
#
# 1. openbox holds Alt+Space (its window menu): the program binds its first
#    fallback, Ctrl+Alt+Space, and the status bar shows it. Alt+F4 (openbox
#    closes the window) leaves the program running; `vantrel --show` brings
#    the window back; the fallback toggles it; a key recorded in the
#    settings sheet replaces it and toggles the window.
# 2. A private session bus with a stand-in portal (fake_portal) that answers
#    BindShortcuts and emits Activated: the program binds through it, and
#    each activation hides or shows the window.
#
# Uses vantrel_e2e_where --shell (the program with its shell, answering
# "where is this control") to find the controls to click. With SHOTS_DIR
# (or $VTL_E2E_SHOTS) the window under openbox is saved there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
SHOTS=${2:-${VTL_E2E_SHOTS:-}}
. "$here/common.sh"

e2e_need Xvfb xdotool xwininfo openbox dbus-daemon
app="$BUILD/Tests/widgets/vantrel_e2e_where"
launcher="$BUILD/Sources/Vantrel/ui/vantrel"
portal="$BUILD/Tests/e2e/fake_portal"
for exe in "$app" "$launcher" "$portal" "$BUILD/Sources/vtl/vtl"; do
  [ -x "$exe" ] || e2e_die "missing $exe (ninja -C $BUILD vantrel vantrel_e2e_where fake_portal vtl)"
done
. "$here/where.sh"
WM_PID=""
BUS_PID=""
PORTAL_PID=""
cleanup() {
  exec 3>&- 4>&- 2>/dev/null || true
  for pid in "$PORTAL_PID" "$BUS_PID" "$WM_PID"; do
    [ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  done
  e2e_cleanup
}
trap cleanup EXIT

e2e_start_x
e2e_make_home
echo "e2e: X server :$DISPLAY_NUM, home $HOME"
tree="$E2E_ROOT/tree"
mkdir -p "$tree/docs"
touch "$tree/docs/alpha.txt" "$tree/docs/beta.txt"
e2e_settings "$tree" en
e2e_index "$tree"

# ---- Helpers --------------------------------------------------------------------------------------

mapped() { xwininfo -id "$wid" | grep -q 'Map State: IsViewable'; }
unmapped() { ! mapped; }
running() { kill -0 "$APP_PID" 2>/dev/null; }

# Starts the program with its shell (where.sh's launch: questions on
# descriptor 3); ends it as a user would, with `vantrel --quit`.
start_app() { launch -- --shell; }
stop_app() {
  timeout 10 "$launcher" --quit || e2e_die "vantrel --quit did not hand over"
  for _ in $(seq 1 200); do running || break; sleep 0.05; done
  running && e2e_die "--quit did not end the program"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
  exec 3>&-
}

# ---- 1. openbox holds Alt+Space ----------------------------------------------------------------------

openbox >"$E2E_ROOT/openbox.log" 2>&1 &
WM_PID=$!
e2e_wait_for "openbox to manage the screen" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'

start_app
e2e_wait_mark 'vtl-trace hotkey .*route=x11'
grep -q 'vtl-trace hotkey .*status=10 route=x11 bound=Ctrl+Alt+Space$' "$E2E_ROOT/trace.log" \
  || e2e_die "expected Alt+Space refused and Ctrl+Alt+Space bound: $(grep 'hotkey' "$E2E_ROOT/trace.log")"
e2e_wait_for "the status bar to show the bound key" text_is hotkeyLabel "Ctrl+Alt+Space"
wid=$(xdotool search --sync --onlyvisible --pid "$APP_PID" --name '^Vantrel$' | head -1)
echo "e2e: openbox holds Alt+Space; Ctrl+Alt+Space bound and shown in the status bar"
if [ -n "$SHOTS" ]; then
  mkdir -p "$SHOTS"
  import -window root "$SHOTS/openbox-first-start.png"
fi

# Closing the window through the window manager hides it.
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key alt+F4
e2e_wait_for "Alt+F4 to close the window" unmapped
sleep 0.3 # a quitting program would be gone by now
running || e2e_die "closing the window ended the program"
timeout 10 "$launcher" --show || e2e_die "vantrel --show did not hand over"
e2e_wait_for "--show to bring the window back" mapped
echo "e2e: Alt+F4 hid the window, the program kept running, --show brought it back"

# The fallback key toggles the window.
toggles=$(grep -c 'vtl-trace toggle' "$E2E_ROOT/trace.log" || true)
e2e_wait_for "the window to be active" sh -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $wid ] || xdotool getwindowfocus | grep -qx $wid"
xdotool key ctrl+alt+space
e2e_wait_mark 'vtl-trace toggle' $((toggles + 1))
e2e_wait_for "Ctrl+Alt+Space to hide the window" unmapped
xdotool key ctrl+alt+space
e2e_wait_for "Ctrl+Alt+Space to show the window" mapped
echo "e2e: Ctrl+Alt+Space hid and showed the window"

# Recording another key in the settings sheet.
click settingsButton
e2e_wait_mark 'vtl-trace window-active .*settingsSheet'
click hotkeyRecord
e2e_wait_for "the recorder to wait for a key" text_is hotkeyText "Press the new key…"
xdotool key ctrl+alt+k
e2e_wait_mark 'vtl-trace hotkey .*bound=Ctrl\+Alt\+K'
e2e_wait_for "the settings row to show the recorded key" text_is hotkeyText "Ctrl+Alt+K"
grep -q '^vtl.hotkey=Ctrl+Alt+K' "$XDG_CONFIG_HOME/Vantrel/Vantrel.conf" || e2e_die "vtl.hotkey not stored"
xdotool key Escape
hides=$(grep -c 'vtl-trace toggle .*hide' "$E2E_ROOT/trace.log" || true)
xdotool key ctrl+alt+k
e2e_wait_mark 'vtl-trace toggle .*hide' $((hides + 1))
e2e_wait_for "the recorded key to hide the window" unmapped
xdotool key ctrl+alt+k
e2e_wait_for "the recorded key to show the window" mapped
echo "e2e: Ctrl+Alt+K recorded in the settings sheet, stored, and toggles the window"
stop_app
kill "$WM_PID"; wait "$WM_PID" 2>/dev/null || true; WM_PID=""

# ---- 2. A desktop portal ---------------------------------------------------------------------------

# The recorded key stays in the settings; the portal is offered it.
dbus-daemon --session --nofork --address="unix:path=$E2E_ROOT/bus" >/dev/null 2>&1 &
BUS_PID=$!
e2e_wait_for "the private session bus" test -S "$E2E_ROOT/bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_ROOT/bus"
mkfifo "$E2E_ROOT/portal-in"
"$portal" <"$E2E_ROOT/portal-in" >"$E2E_ROOT/portal.out" 2>&1 &
PORTAL_PID=$!
exec 4>"$E2E_ROOT/portal-in"
e2e_wait_for "the stand-in portal" grep -q '^ready' "$E2E_ROOT/portal.out"

start_app
e2e_wait_mark 'vtl-trace hotkey .*route=portal'
grep -q '^bound CTRL+ALT+k$' "$E2E_ROOT/portal.out" || e2e_die "the portal was not offered Ctrl+Alt+K: $(cat "$E2E_ROOT/portal.out")"
e2e_wait_for "the status bar to show the portal's key" text_is hotkeyLabel "Ctrl+Alt+K"
wid=$(xdotool search --sync --onlyvisible --pid "$APP_PID" --name '^Vantrel$' | head -1)
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
echo activate >&4
e2e_wait_for "the portal's activation to hide the window" unmapped
echo activate >&4
e2e_wait_for "the portal's activation to show the window" mapped
echo "e2e: bound through the portal; its activations hid and showed the window"
stop_app
