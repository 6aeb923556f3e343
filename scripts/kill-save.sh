#!/usr/bin/env bash
# Kills `vtl index` with SIGKILL while it saves, again and again, and checks
# after every kill that the index file is still a whole index: the previous
# one byte for byte, or the new one complete when the kill came after the
# rename. Then one undisturbed run must clear the temporary files the
# killed ones left.
#
# Usage: scripts/kill-save.sh [RUNS] [ROOT] [VTL]
#   RUNS  kills to make (default 60)
#   ROOT  folder the killed runs index (default /usr); the previous index is
#         of a small tree, so the two are told apart
#   VTL   the vtl binary (default build/Sources/vtl/vtl)
set -u
cd "$(dirname "$0")/.."
runs=${1:-60}
root=${2:-/usr}
vtl=${3:-build/Sources/vtl/vtl}
[ -x "$vtl" ] || { echo "no vtl at $vtl: build it first (ninja -C build vtl)" >&2; exit 2; }

work=$(mktemp -d /tmp/vtl-kill-XXXXXX)
trap 'rm -rf "$work"' EXIT
db=$work/db/index.vtl
mkdir -p "$work/db" "$work/small/a"
: > "$work/small/a/file"
"$vtl" index --db "$db" "$work/small" > /dev/null || exit 1
cp "$db" "$work/previous.vtl"
new_count=$("$vtl" index --db "$work/new.vtl" "$root" 2> /dev/null | awk '/^records/ {print $2}')

during_save=0 after_rename=0 before_save=0 damaged=0
for ((k = 1; k <= runs; ++k)); do
  cp "$work/previous.vtl" "$db"
  "$vtl" index --db "$db" "$root" > /dev/null 2>&1 &
  pid=$!
  # Wait for the save to begin (its temporary file appears), then kill
  # after 0 to 149 ms, so kills land all through the write, the flush and
  # the rename, and some after it.
  while kill -0 "$pid" 2> /dev/null && ! compgen -G "$db.tmp-*" > /dev/null; do sleep 0.002; done
  sleep "0.$(printf '%03d' $((RANDOM % 150)))"
  saving=$(compgen -G "$db.tmp-*" > /dev/null && echo 1 || echo 0)
  kill -9 "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  if cmp -s "$db" "$work/previous.vtl"; then
    if [ "$saving" = 1 ]; then during_save=$((during_save + 1)); else before_save=$((before_save + 1)); fi
  elif [ "$("$vtl" stats --db "$db" 2> /dev/null | awk '/^records/ {print $2}')" = "$new_count" ]; then
    after_rename=$((after_rename + 1))
  else
    damaged=$((damaged + 1))
    echo "run $k: the index file is neither the previous nor the new index" >&2
  fi
done
left=$(compgen -G "$db.tmp-*" | wc -l)
"$vtl" index --db "$work/db/index.vtl" "$work/small" > /dev/null
after_clean=$(compgen -G "$db.tmp-*" | wc -l)

echo "runs killed:                          $runs"
echo "killed while the temporary file lived: $during_save (previous index intact)"
echo "killed after the rename:              $after_rename (new index complete)"
echo "killed before the save began:         $before_save (previous index intact)"
echo "index file damaged:                   $damaged"
echo "temporary files left by the kills:    $left; after one more save: $after_clean"
[ "$damaged" = 0 ] && [ "$after_clean" = 0 ]
