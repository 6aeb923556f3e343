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
. "$here/where.sh"

trap where_cleanup EXIT
where_start_x
e2e_make_home

# ---- The tree -----------------------------------------------------------------------------------
tree="$E2E_ROOT/tree"
e2e_make_tree "$tree"
# Older invoices: out of a 7-day window.
touch -d '40 days ago' "$tree/Documents/Invoices/invoice-2024-01.pdf"
touch -d '400 days ago' "$tree/Documents/Invoices/Invoice-March.PDF"
e2e_index "$tree"
conf="$XDG_CONFIG_HOME/Vantrel/Vantrel.conf"

# ---- Screenshots and settings -------------------------------------------------------------------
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
