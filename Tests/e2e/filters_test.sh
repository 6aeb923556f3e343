#!/usr/bin/env bash
# First start, filters and sheets under Xvfb, driven like a user would:
#
#   Tests/e2e/filters_test.sh [BUILD_DIR] [OUT_DIR]   (CTest: e2e.filters_test)
#
#  1. A fresh account: the language picker covers the window; the user
#     searches "deu" in it and chooses Deutsch with the keyboard. The
#     choice is stored, the window switches, and the disk-access guide
#     opens by itself; the user dismisses it with "Later".
#  2. The user types "invoice", opens the format picker, clicks ".pdf", and
#     chooses "Last 7 days" in the time menu: each step must narrow the
#     results (a 40-day-old invoice drops out with the time window).
#  3. More screenshots: the picker in English and Arabic, the settings
#     sheet with blocked folders, the window in Japanese and in Hindi.
#
# Uses vantrel_e2e_where (the program answering "where is this control" on
# its standard input) and vtl. Screenshots go to OUT_DIR (default
# /tmp/vantrel-filter-shots). Needs Xvfb, xdotool and ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
OUT=${2:-/tmp/vantrel-filter-shots}
. "$here/common.sh"

e2e_need Xvfb xdotool import
app="$BUILD/Tests/widgets/vantrel_e2e_where"
for exe in "$app" "$BUILD/Sources/vtl/vtl"; do
  [ -x "$exe" ] || e2e_die "missing $exe (ninja -C $BUILD vantrel_e2e_where vtl)"
done
mkdir -p "$OUT"

# A display of its own, from :${E2E_FIRST_DISPLAY:-81} up.
start_x() {
  local n
  for n in $(seq "${E2E_FIRST_DISPLAY:-81}" "${E2E_LAST_DISPLAY:-85}"); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    Xvfb ":${n}" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":${n}"
    for _ in $(seq 1 100); do
      xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.05
    done
    XVFB_PID=""
  done
  e2e_die "no free X display"
}

cleanup() {
  exec 3>&- 2>/dev/null || true
  e2e_cleanup
}
trap cleanup EXIT
start_x
e2e_make_home

# ---- The tree -----------------------------------------------------------------------------------
tree="$E2E_ROOT/tree"
mkdir -p "$tree"/{Documents/Invoices,Pictures/Scans,Projects/vantrel/src,Downloads,Music}
touch "$tree"/Documents/Invoices/{invoice-2024-01.pdf,invoice-2024-02.pdf,Invoice-March.PDF,invoice_template.docx}
touch "$tree"/Documents/{notes.md,budget.xlsx,report-final.docx}
touch "$tree"/Pictures/Scans/{invoice-scan-001.png,invoice-scan-002.png,receipt.jpg}
touch "$tree"/Projects/vantrel/src/{invoice_parser.cpp,invoice_parser.h,main.cpp,Makefile}
touch "$tree"/Downloads/{invoice-archive.zip,setup.deb} "$tree"/Music/song.mp3
mkdir -p "$tree/Documents/Invoices/2023 invoices"
# Older invoices: out of a 7-day window.
touch -d '40 days ago' "$tree/Documents/Invoices/invoice-2024-01.pdf"
touch -d '400 days ago' "$tree/Documents/Invoices/Invoice-March.PDF"
e2e_index "$tree"
conf="$XDG_CONFIG_HOME/Vantrel/Vantrel.conf"

# ---- Talking to the program -----------------------------------------------------------------------
launch() {
  : >"$E2E_ROOT/trace.log"
  : >"$E2E_ROOT/answers"
  rm -f "$E2E_ROOT/in"
  mkfifo "$E2E_ROOT/in"
  env "$@" VTL_TRACE=1 "$app" <"$E2E_ROOT/in" >"$E2E_ROOT/answers" 2>"$E2E_ROOT/trace.log" &
  APP_PID=$!
  exec 3>"$E2E_ROOT/in"
  e2e_wait_mark 'vtl-trace bootstrapped'
}

stop() {
  exec 3>&-
  e2e_stop_app
}

# Asks the program; prints its answer (the line after those seen so far).
ask() {
  local seen
  seen=$(wc -l <"$E2E_ROOT/answers")
  echo "$*" >&3
  for _ in $(seq 1 250); do
    if [ "$(wc -l <"$E2E_ROOT/answers")" -gt "$seen" ]; then
      sed -n "$((seen + 1))p" "$E2E_ROOT/answers"
      return 0
    fi
    sleep 0.02
  done
  e2e_die "no answer to: $*"
}

# Waits until the widget is shown; prints "X Y".
where() {
  local a
  for _ in $(seq 1 250); do
    a=$(ask where "$@")
    case $a in *" none") sleep 0.02 ;; *) echo "${a#where * }"; return 0 ;; esac
  done
  e2e_die "never shown: $*"
}

# Waits until the widget is gone.
gone() {
  for _ in $(seq 1 250); do
    case $(ask where "$@") in *" none") return 0 ;; esac
    sleep 0.02
  done
  e2e_die "still shown: $*"
}

click() {
  local xy
  xy=$(where "$@")
  xdotool mousemove ${xy} click 1
}

# Waits until `ask hits` satisfies the awk condition on its count ($2).
hits_until() {
  local cond=$1 a
  for _ in $(seq 1 250); do
    a=$(ask hits)
    if echo "$a" | awk "{ exit !($cond) }"; then echo "$a"; return 0; fi
    sleep 0.02
  done
  e2e_die "hits never reached $cond (last: $a)"
}

# The main window and any sheet over it, as on screen.
shoot() {
  local wid
  wid=$(xdotool search --onlyvisible --pid "$APP_PID" --name '^Vantrel$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  sleep 0.4 # the last frame, the caret and the fades
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$OUT/$1.png"
  echo "e2e: $OUT/$1.png"
}

# Waits until the settings file holds the line.
stored() {
  for _ in $(seq 1 250); do
    grep -qx "$1" "$conf" && return 0
    sleep 0.02
  done
  e2e_die "not stored: $1 ($(tr '\n' ' ' <"$conf"))"
}

settings_file() {
  printf '[General]\nindexRoots=%s\n' "$tree" >"$conf"
  for line in "$@"; do echo "$line" >>"$conf"; done
}

# ---- 1. First start ---------------------------------------------------------------------------------
settings_file
launch
where languageSearch >/dev/null
shoot 10-first-start-picker-en
e2e_window >/dev/null
xdotool type --delay 30 deu
where tile_de >/dev/null
xdotool key Tab space
for line in vtl.lang=de vtl.langPicked=true vtl.fdaAsked=true; do
  stored "$line"
done
gone languagePicker
echo "e2e: Deutsch chosen on first start; the picker is gone"

# The guide opens by itself, a moment later.
where permissionView >/dev/null
shoot 11-guide-de
click later
gone permissionView
echo "e2e: the disk-access guide opened once and was dismissed"

# ---- 2. Filters narrow the results ----------------------------------------------------------------------
e2e_window >/dev/null
xdotool type --delay 30 invoice
all=$(hits_until '$2 >= 10')
n_all=$(echo "$all" | awk '{print $2}')
echo "e2e: \"invoice\": $n_all results"

click formatButton
click ext_pdf
pdf=$(hits_until "\$2 > 0 && \$2 < $n_all")
n_pdf=$(echo "$pdf" | awk '{print $2}')
echo "$pdf" | cut -d' ' -f3- | tr '|' '\n' | grep -viq '\.pdf$' && e2e_die "a result that is not a pdf: $pdf"
case $(ask options) in *"ext=pdf "*) ;; *) e2e_die "the format filter is not pdf: $(ask options)" ;; esac
shoot 12-format-picker-de
echo "e2e: .pdf: $n_pdf results, all pdf"
xdotool key Escape
gone formatPicker

click timeButton
xdotool key Down Down Down Return
recent=$(hits_until "\$2 > 0 && \$2 < $n_pdf")
case $(ask options) in *"since=7 "*) ;; *) e2e_die "the time window is not 7 days: $(ask options)" ;; esac
echo "$recent" | grep -q 'invoice-2024-01.pdf' && e2e_die "the 40-day-old invoice is still listed"
echo "e2e: last 7 days: $(echo "$recent" | awk '{print $2}') results ($(echo "$recent" | cut -d' ' -f3-))"
shoot 13-filters-de
stop

# ---- 3. More screenshots ------------------------------------------------------------------------------------
settings_file 'vtl.lang=ar'
launch
where languageSearch >/dev/null
shoot 14-picker-ar
stop

settings_file 'vtl.lang=en' 'vtl.langPicked=true' 'vtl.fdaAsked=true'
launch VTL_DEMO_SETTINGS=1
ask denied 3 "$HOME/Documents/Private/archive-2019/scans/very/deep/folder/that/goes/on/and/on/and/on/and/on/for/a/while" >/dev/null
where settingsView >/dev/null
shoot 15-settings-en
stop

for lang in ja hi; do
  settings_file "vtl.lang=$lang" 'vtl.langPicked=true' 'vtl.fdaAsked=true'
  launch VTL_DEMO_QUERY=invoice VTL_DEMO_FORMAT=pdf,png
  hits_until '$2 > 0' >/dev/null
  shoot "16-window-$lang"
  stop
done
echo "e2e: filters end-to-end passed; screenshots in $OUT"
