#!/usr/bin/env bash
# Measures the window under Xvfb with a large index present:
#
#   Tests/e2e/measure.sh [BUILD_DIR] [ENTRIES] [RUNS]
#
#  - start-up: from launching the program to its first painted window, to
#    the index file being loaded, and to the search aids being built, from
#    when on every query runs at full speed (RUNS launches);
#  - keystroke: from a key press to the painted results, for a first letter
#    typed into the empty box and for a letter typed over a shown result
#    (RUNS each), once the search aids are built; the debounce the window
#    waits before searching is given beside it.
#
# The tree of ENTRIES files and folders (default 1000000) is made once under
# ${VTL_MEASURE_CACHE:-/tmp/vantrel-measure-tree} and indexed with `vtl
# index`; later runs reuse it. Times come from the program's trace marks
# (VTL_TRACE=1): "in-app" counts from the moment the program received the
# key; "external" from just before xdotool sent it (the wall clock of this
# script), so it includes the X server's delivery.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
ENTRIES=${2:-1000000}
RUNS=${3:-9}
CACHE=${VTL_MEASURE_CACHE:-/tmp/vantrel-measure-tree}
. "$here/common.sh"

e2e_need Xvfb xdotool python3
trap e2e_cleanup EXIT

# ---- The tree and its index ------------------------------------------------------------------
if [ ! -f "$CACHE/.complete-$ENTRIES" ]; then
  echo "measure: making a tree of $ENTRIES entries in $CACHE (once)"
  rm -rf "$CACHE"
  python3 - "$CACHE/tree" "$ENTRIES" <<'EOF'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = ("invoice report budget photo scan draft notes letter summary backup archive music video "
         "project main test build config readme index module parser server client data image "
         "holiday family meeting contract receipt statement design sketch model render export").split()
exts = "pdf docx xlsx txt md png jpg jpeg mp3 flac mp4 mov cpp h py js ts json yml zip tar gz deb".split()
made = 0
dirs = [root]
os.makedirs(root)
while made < total:
    parent = dirs[rng.randrange(len(dirs))] if len(dirs) > 50 else root
    d = os.path.join(parent, f"{rng.choice(words)}-{made:07d}")
    os.mkdir(d)
    dirs.append(d)
    made += 1
    for _ in range(min(rng.randint(20, 60), total - made)):
        name = f"{rng.choice(words)}_{rng.choice(words)}-{rng.randrange(100000)}.{rng.choice(exts)}"
        open(os.path.join(d, name), "w").close()
        made += 1
EOF
  touch "$CACHE/.complete-$ENTRIES"
fi

e2e_start_x
e2e_make_home
e2e_settings "$CACHE/tree" en
e2e_index "$CACHE/tree"
records=$("$BUILD/Sources/vtl/vtl" stats --db "$XDG_DATA_HOME/Vantrel/index.vtl" 2>/dev/null | head -3 | tr '\n' ' ')
echo "measure: index file $(du -h "$XDG_DATA_HOME/Vantrel/index.vtl" | cut -f1): $records"

app="$BUILD/Sources/Vantrel/ui/vantrel"
# The window waits this long after a typed letter before it asks for a
# search (ContentView::debounceMs), so that fast typing searches once.
DEBOUNCE_MS=18
now_ns() { date +%s%N; }
# The value of `field` in the first trace line matching `pattern` after line `skip`.
mark_field() {
  awk -v skip="$3" -v pat="$1" -v field="$2" 'NR>skip && $0 ~ pat {
      for (i = 1; i <= NF; i++) if (index($i, field "=") == 1) { print substr($i, length(field) + 2); exit } }' \
    "$E2E_ROOT/trace.log"
}
median() { sort -n | awk '{a[NR]=$1} END{ if (NR%2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2 }'; }

# ---- Start-up --------------------------------------------------------------------------------
paint_ext=() paint_exec=() boot_exec=() ready_exec=()
for run in $(seq 1 "$RUNS"); do
  touch "$XDG_DATA_HOME/Vantrel/index.vtl" # fresh: no rebuild at start
  t0=$(now_ns)
  e2e_launch "$app"
  e2e_wait_mark 'vtl-trace bootstrapped'
  p=$(mark_field 'vtl-trace first-paint' epoch_ns 0)
  paint_ext+=("$(awk -v a="$p" -v b="$t0" 'BEGIN{printf "%.1f", (a-b)/1e6}')")
  paint_exec+=("$(mark_field 'vtl-trace first-paint' since_exec_ms 0)")
  boot_exec+=("$(mark_field 'vtl-trace bootstrapped' since_exec_ms 0)")
  e2e_wait_mark 'vtl-trace search-ready'
  ready_exec+=("$(mark_field 'vtl-trace search-ready' since_exec_ms 0)")
  e2e_stop_app
done
echo "measure: first painted window, from launch (ms): ${paint_ext[*]}"
echo "measure:   median $(printf '%s\n' "${paint_ext[@]}" | median) ms (kernel start clock: median $(printf '%s\n' "${paint_exec[@]}" | median) ms)"
echo "measure: index file loaded, since process start (ms): median $(printf '%s\n' "${boot_exec[@]}" | median)"
echo "measure: search aids built, since process start (ms): ${ready_exec[*]}"
echo "measure:   median $(printf '%s\n' "${ready_exec[@]}" | median) ms"

# ---- Keystrokes ------------------------------------------------------------------------------
touch "$XDG_DATA_HOME/Vantrel/index.vtl"
e2e_launch "$app"
e2e_wait_mark 'vtl-trace bootstrapped'
e2e_wait_mark 'vtl-trace search-ready'
e2e_window >/dev/null
first_in=() first_ext=() second_in=() second_ext=()
# A first letter typed into the empty box, then (after selecting it) a
# different letter typed over it: both change the hits.
pairs=(ae io ur st nl mc dp bg ha ei ot sn ri ca lo pe)
# One key press; prints "<in-app ms> <external ms>" for the results it brings.
press() {
  local key=$1 skip t0 k r
  skip=$(wc -l <"$E2E_ROOT/trace.log")
  t0=$(now_ns)
  xdotool key "$key"
  for _ in $(seq 1 500); do
    r=$(mark_field 'vtl-trace results-painted .*rows=[1-9]' epoch_ns "$skip")
    [ -n "$r" ] && break
    sleep 0.01
  done
  [ -n "$r" ] || e2e_die "no results painted after key $key"
  k=$(mark_field 'vtl-trace key' epoch_ns "$skip")
  awk -v r="$r" -v k="$k" -v t="$t0" 'BEGIN{printf "%.1f %.1f\n", (r-k)/1e6, (r-t)/1e6}'
}
clear_box() {
  local skip
  skip=$(wc -l <"$E2E_ROOT/trace.log")
  xdotool key ctrl+a BackSpace
  for _ in $(seq 1 500); do
    [ -n "$(mark_field 'vtl-trace results-empty' epoch_ns "$skip")" ] && return 0
    sleep 0.01
  done
  e2e_die "the box did not clear"
}
for run in $(seq 1 "$RUNS"); do
  pair=${pairs[$(( (run - 1) % ${#pairs[@]} ))]}
  read -r a b < <(press "${pair:0:1}")
  first_in+=("$a"); first_ext+=("$b")
  xdotool key ctrl+a
  read -r a b < <(press "${pair:1:1}")
  second_in+=("$a"); second_ext+=("$b")
  clear_box
done
e2e_stop_app
echo "measure: first letter -> painted results, in-app (ms): ${first_in[*]}"
m=$(printf '%s\n' "${first_in[@]}" | median)
echo "measure:   median in-app $m ms ($(awk -v m="$m" -v d="$DEBOUNCE_MS" 'BEGIN{printf "%.1f", m-d}') ms without the ${DEBOUNCE_MS} ms debounce), external $(printf '%s\n' "${first_ext[@]}" | median) ms"
echo "measure: next letter -> painted results, in-app (ms): ${second_in[*]}"
m=$(printf '%s\n' "${second_in[@]}" | median)
echo "measure:   median in-app $m ms ($(awk -v m="$m" -v d="$DEBOUNCE_MS" 'BEGIN{printf "%.1f", m-d}') ms without the ${DEBOUNCE_MS} ms debounce), external $(printf '%s\n' "${second_ext[@]}" | median) ms"
