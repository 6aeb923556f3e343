#!/usr/bin/env bash
# The index follows the roots the user chooses, under Xvfb:
#
#   Tests/e2e/roots_test.sh [BUILD_DIR]   (CTest: e2e.roots_test)
#
# Two folders are indexed, "wide" (300 notes) and "narrow" (12 notes). The
# user searches "note", opens the settings sheet, removes "wide" and presses
# "Rebuild index": the index shrinks to "narrow" (the index file too) and
# the result list follows without another keystroke. Then "wide" is added
# back while the program is not running: the next start rebuilds for it.
#
# Uses vantrel_e2e_where and vtl. Needs Xvfb and xdotool. Displays from :57.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
. "$here/common.sh"
app="$BUILD/Tests/widgets/vantrel_e2e_where"
vtl="$BUILD/Sources/vtl/vtl"
. "$here/where.sh"

e2e_need Xvfb xdotool
for exe in "$app" "$vtl"; do
  [ -x "$exe" ] || e2e_die "missing $exe (ninja -C $BUILD vantrel_e2e_where vtl)"
done
export E2E_FIRST_DISPLAY=${E2E_FIRST_DISPLAY:-57} E2E_LAST_DISPLAY=${E2E_LAST_DISPLAY:-62}
trap where_cleanup EXIT
where_start_x
e2e_make_home

tree="$E2E_ROOT/tree"
mkdir -p "$tree/wide" "$tree/narrow"
for i in $(seq -w 1 300); do : >"$tree/wide/note-$i.txt"; done
for i in $(seq -w 1 12); do : >"$tree/narrow/note-$i.md"; done
db="$XDG_DATA_HOME/Vantrel/index.vtl"
"$vtl" index --db "$db" "$tree/wide" "$tree/narrow" >/dev/null
conf="$XDG_CONFIG_HOME/Vantrel/Vantrel.conf"
settings() {
  printf '[General]\nindexRoots=%s\nvtl.lang=en\nvtl.langPicked=true\nvtl.fdaAsked=true\n' "$1" >"$conf"
}
records() { "$vtl" stats --db "$db" | awk '$1 == "records" {print $2}'; }

# ---- Narrowing in the settings sheet ----------------------------------------------------------------
settings "$tree/wide, $tree/narrow"
launch
[ "$(records)" = 312 ] || e2e_die "the index file holds $(records) records, not 312"
e2e_window >/dev/null
xdotool type --delay 30 note
hits_until '$2 == 312' >/dev/null
echo "e2e: \"note\" finds 312 in both folders"

click settingsButton
where settingsView >/dev/null
click removeRoot 0
click rebuild
gone settingsView
# No keystroke: the list follows the new index.
hits_until '$2 == 12' >/dev/null
for _ in $(seq 1 250); do [ "$(records)" = 12 ] && break; sleep 0.02; done
[ "$(records)" = 12 ] || e2e_die "the index file holds $(records) records, not 12"
case $(ask options) in *"text=note") ;; *) e2e_die "the search text changed: $(ask options)" ;; esac
echo "e2e: narrowed to one folder: the index holds 12 records and the list shows 12"
stop

# ---- Roots edited while the program was not running ---------------------------------------------------
settings "$tree/narrow, $tree/wide"
launch
e2e_window >/dev/null
xdotool type --delay 30 note
hits_until '$2 == 312' >/dev/null
[ "$(records)" = 312 ] || e2e_die "the index file holds $(records) records, not 312"
grep -q '索引的根目录与设置不同' "$XDG_DATA_HOME/Vantrel/scan.log" || e2e_die "no scan-log line for the other roots"
echo "e2e: roots edited while not running: rebuilt at start, 312 again"
stop
echo "e2e: roots test passed"
