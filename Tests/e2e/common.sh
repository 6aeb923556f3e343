# Shared by the end-to-end scripts: a private X server, a private home with
# its own settings and index, and helpers that wait for the program's trace
# marks (VTL_TRACE=1, see Sources/Vantrel/ui/Trace.h).
#
# Source it after setting BUILD (the build folder).

set -euo pipefail

E2E_ROOT=""
XVFB_PID=""
APP_PID=""
DISPLAY_NUM=""

# The real program runs on the X server these scripts start, whatever the
# calling environment says (the test script exports an offscreen platform
# for the widget tests).
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

e2e_die() { echo "e2e: $*" >&2; exit 1; }

e2e_need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || e2e_die "missing tool: $tool (apt-get install xvfb xdotool imagemagick)"
  done
}

# Starts Xvfb on the first free display from :90 up (or from
# $E2E_DISPLAY_FIRST to $E2E_DISPLAY_LAST), at 1280 x 800.
e2e_start_x() {
  local n first=${E2E_DISPLAY_FIRST:-90} last=${E2E_DISPLAY_LAST:-199}
  for n in $(seq "$first" "$last"); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
      Xvfb ":${n}" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      DISPLAY_NUM=$n
      export DISPLAY=":${n}"
      # Ready once a client can talk to it; one that ends at once lost the
      # display to another server starting at the same moment.
      for _ in $(seq 1 100); do
        if xdpyinfo >/dev/null 2>&1 || xdotool getdisplaygeometry >/dev/null 2>&1; then return 0; fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
      done
      if kill -0 "$XVFB_PID" 2>/dev/null; then e2e_die "Xvfb on :${n} did not start"; fi
      wait "$XVFB_PID" 2>/dev/null || true
      XVFB_PID=""
    fi
  done
  e2e_die "no free X display between :$first and :$last"
}

# A private home under /tmp with the XDG folders the program uses.
e2e_make_home() {
  E2E_ROOT=$(mktemp -d /tmp/vantrel-e2e-XXXXXX)
  export HOME="$E2E_ROOT/home"
  export XDG_CONFIG_HOME="$HOME/.config"
  export XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CACHE_HOME="$HOME/.cache"
  export XDG_RUNTIME_DIR="$E2E_ROOT/run"
  mkdir -p "$XDG_CONFIG_HOME/Vantrel" "$XDG_DATA_HOME/Vantrel" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset VTL_DEMO_W VTL_DEMO_QUERY VTL_DEMO_FORMAT VTL_DEMO_PANEL VTL_DEMO_SETTINGS VTL_DEMO_PERM
  export LANG=C.UTF-8
  # No session bus: nothing reaches a real file manager or tray, and no
  # bus daemon is started on the test's X server behind its back.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_ROOT/no-session-bus"
}

# Writes the settings file: the roots to index and the interface language.
e2e_settings() {
  local root=$1 lang=$2
  cat >"$XDG_CONFIG_HOME/Vantrel/Vantrel.conf" <<EOF
[General]
indexRoots=$root
vtl.lang=$lang
vtl.langPicked=true
EOF
}

# The tree most scripts search: a small home folder with names from several
# of its places, many holding "invoice" (pdf, PDF, png, cpp, zip, docx), and
# a folder name with a space.
e2e_make_tree() {
  local tree=$1
  mkdir -p "$tree"/{Documents/Invoices,Pictures/Scans,Projects/vantrel/src,Downloads,Music}
  touch "$tree"/Documents/Invoices/{invoice-2024-01.pdf,invoice-2024-02.pdf,Invoice-March.PDF,invoice_template.docx}
  touch "$tree"/Documents/{notes.md,budget.xlsx,report-final.docx}
  touch "$tree"/Pictures/Scans/{invoice-scan-001.png,invoice-scan-002.png,receipt.jpg}
  touch "$tree"/Projects/vantrel/src/{invoice_parser.cpp,invoice_parser.h,main.cpp,Makefile}
  touch "$tree"/Downloads/{invoice-archive.zip,setup.deb} "$tree"/Music/song.mp3
  mkdir -p "$tree/Documents/Invoices/2023 invoices"
}

# Indexes `root` into the program's index file with the command-line tool.
e2e_index() {
  "$BUILD/Sources/vtl/vtl" index --db "$XDG_DATA_HOME/Vantrel/index.vtl" "$1" >/dev/null
}

# Starts a program with tracing on; its marks go to $E2E_ROOT/trace.log.
e2e_launch() {
  : >"$E2E_ROOT/trace.log"
  VTL_TRACE=1 "$@" >"$E2E_ROOT/app.out" 2>"$E2E_ROOT/trace.log" &
  APP_PID=$!
}

e2e_stop_app() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  APP_PID=""
}

# Waits until `command...` succeeds (about 10 s at most); `what` names it in
# the failure.
e2e_wait_for() {
  local what=$1; shift
  for _ in $(seq 1 200); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  e2e_die "timed out: $what"
}

# Waits until the trace log has at least `count` lines matching `pattern`.
e2e_wait_mark() {
  local pattern=$1 count=${2:-1}
  for _ in $(seq 1 600); do
    if [ "$(grep -c -E "$pattern" "$E2E_ROOT/trace.log" 2>/dev/null || true)" -ge "$count" ]; then return 0; fi
    kill -0 "$APP_PID" 2>/dev/null || e2e_die "the program ended early: $(tail -5 "$E2E_ROOT/trace.log")"
    sleep 0.02
  done
  e2e_die "timed out waiting for '$pattern'"
}

# Waits until results were painted after the `n`-th key press the program
# saw (so they are the results of the text typed so far).
e2e_wait_results_after_key() {
  local n=$1
  for _ in $(seq 1 600); do
    if awk -v n="$n" '/^vtl-trace key /{k++} k>=n && /^vtl-trace results-(painted .*rows=[1-9]|empty)/{found=1} END{exit !found}' \
        "$E2E_ROOT/trace.log"; then
      return 0
    fi
    kill -0 "$APP_PID" 2>/dev/null || e2e_die "the program ended early"
    sleep 0.02
  done
  e2e_die "timed out waiting for results after key $n"
}

# The program's main window, focused for typing (there is no window
# manager to do it).
e2e_window() {
  local wid
  wid=$(xdotool search --sync --onlyvisible --pid "$APP_PID" --name '^Vantrel$' | head -1)
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  echo "$wid"
}

e2e_cleanup() {
  e2e_stop_app
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  if [ -n "$E2E_ROOT" ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$E2E_ROOT"; fi
}
