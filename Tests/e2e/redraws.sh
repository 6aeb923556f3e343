#!/usr/bin/env bash
# Counts the widget redraws each keystroke causes in the search window
# under Xvfb, from the program's trace marks (VTL_TRACE=1 marks every paint
# of a widget):
#
#   Tests/e2e/redraws.sh [BUILD_DIR] [KEYS]
#
# The program starts on a small tree; KEYS (default "invoice") is typed one
# letter at a time, each once the window is quiet after the previous one. For each letter it prints the paints from the key's
# mark until the window is quiet again, by widget class and object name,
# and the total; then the median total.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
KEYS=${2:-invoice}
. "$here/common.sh"

e2e_need Xvfb xdotool
trap e2e_cleanup EXIT
e2e_start_x
e2e_make_home

tree="$E2E_ROOT/tree"
mkdir -p "$tree"/{Documents/Invoices,Pictures,Projects/src}
touch "$tree"/Documents/Invoices/{invoice-2024-01.pdf,invoice-2024-02.pdf,Invoice-March.PDF}
touch "$tree"/Documents/{notes.md,report-final.docx} "$tree"/Pictures/invoice-scan.png
touch "$tree"/Projects/src/{invoice_parser.cpp,invoice_parser.h,main.cpp}
e2e_settings "$tree" en
e2e_index "$tree"

e2e_launch "$BUILD/Sources/Vantrel/ui/vantrel"
e2e_wait_mark 'vtl-trace bootstrapped'
e2e_window >/dev/null
sleep 1 # start-up drawing settles

totals=()
for ((i = 0; i < ${#KEYS}; i++)); do
  key=${KEYS:$i:1}
  skip=$(wc -l <"$E2E_ROOT/trace.log")
  xdotool key "$key"
  e2e_wait_mark 'vtl-trace key ' $((i + 1))
  # Quiet: no new mark for 150 ms (well under the caret's blink).
  last=-1
  while :; do
    sleep 0.15
    now=$(wc -l <"$E2E_ROOT/trace.log")
    [ "$now" = "$last" ] && break
    last=$now
  done
  echo "redraws: key '$key'"
  tail -n +$((skip + 1)) "$E2E_ROOT/trace.log" | awk '/^vtl-trace key /{on=1} on && /^vtl-trace paint /{print "  " $5 " " $6}' \
    | sort | uniq -c | sort -rn
  n=$(tail -n +$((skip + 1)) "$E2E_ROOT/trace.log" | awk '/^vtl-trace key /{on=1} on && /^vtl-trace paint /{n++} END{print n+0}')
  echo "  total $n"
  totals+=("$n")
done
e2e_stop_app
echo "redraws per keystroke: ${totals[*]}"
echo "redraws: median $(printf '%s\n' "${totals[@]}" | sort -n | awk '{a[NR]=$1} END{print (NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2}')"
