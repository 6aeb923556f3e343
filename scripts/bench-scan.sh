#!/usr/bin/env bash
# Times a full index of TREE by `vtl index` side by side with peers that walk
# the same tree: find (one lstat per entry, like vtl), fd (one thread per
# processor, and one thread; no lstat) and plocate's updatedb (writes its own
# database, prune lists emptied). Then reports the index file's bytes per entry and times loading
# it against reading the same bytes with cat.
#
#   scripts/bench-scan.sh TREE
#
# Environment:
#   VTL_BUILD       build folder with Sources/vtl/vtl and Benchmarks/bench_scan
#                   (default: build/ in the repository; relative paths are
#                   taken from the repository root)
#   VTL_BENCH_RUNS  timed runs per command (default 5; one warm-up run first)
#   VTL_BENCH_OUT   folder for the index files and results (default: a new
#                   folder under /tmp)
#
# All runs are warm-cache: the warm-up run reads the tree into the page
# cache. Results go to markdown and JSON files in the output folder; nothing
# is written to the repository.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 TREE   (a folder, e.g. one made by mkcorpus)" >&2
  exit 2
fi
tree=$(realpath "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${VTL_BUILD:-build}
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
vtl="$build/Sources/vtl/vtl"
bench="$build/Benchmarks/bench_scan"
runs=${VTL_BENCH_RUNS:-5}

if [ ! -x "$vtl" ]; then
  echo "bench-scan: $vtl not found; build it first (ninja -C $build vtl) or set VTL_BUILD" >&2
  exit 1
fi
for tool in hyperfine fdfind updatedb find; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "bench-scan: $tool is missing; run scripts/bench-setup.sh" >&2
    exit 1
  fi
done

out=${VTL_BENCH_OUT:-$(mktemp -d /tmp/vtl-bench-scan.XXXXXX)}
mkdir -p "$out"
db="$out/index.vtl"
locatedb="$out/plocate.db"

# Quote a value for the shell lines hyperfine runs.
q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

echo "== machine"
echo "cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)   (other work on the machine skews the figures)"
echo "tree:  $tree"
echo "out:   $out"
echo

echo "== full index of the tree (warm cache, $runs runs after 1 warm-up)"
hyperfine --warmup 1 --runs "$runs" --style basic \
  --export-markdown "$out/scan.md" --export-json "$out/scan.json" \
  --prepare "rm -f $(q "$db")" \
  --command-name "vtl index" "$vtl index $(q "$tree") --db $(q "$db") >/dev/null" \
  --prepare "true" \
  --command-name "find -printf '%s %T@'" "find $(q "$tree") -printf '%s %T@\n' >/dev/null" \
  --prepare "true" \
  --command-name "fdfind -H -I" "fdfind -H -I . $(q "$tree") >/dev/null" \
  --prepare "true" \
  --command-name "fdfind -H -I -j1" "fdfind -H -I -j1 . $(q "$tree") >/dev/null" \
  --prepare "rm -f $(q "$locatedb")" \
  --command-name "updatedb (plocate, no pruning)" \
  "updatedb --require-visibility no --database-root $(q "$tree") --output $(q "$locatedb") --prune-bind-mounts no --prunefs '' --prunenames '' --prunepaths ''"
echo

# The last vtl run left its index behind.
"$vtl" index "$tree" --db "$db" >/dev/null
records=$("$vtl" stats --db "$db" | awk '$1 == "records" { print $2 }')
bytes=$(stat -c %s "$db")
locate_bytes=$(stat -c %s "$locatedb" 2>/dev/null || echo 0)
found=$(find "$tree" -mindepth 1 | wc -l)

echo "== index files"
awk -v r="$records" -v b="$bytes" -v f="$found" -v l="$locate_bytes" 'BEGIN {
  printf "entries in the tree (find):   %d\n", f
  printf "records in the vtl index:     %d\n", r
  printf "vtl index file:               %d bytes = %.1f MiB, %.1f bytes per entry\n", b, b / 1048576, b / r
  if (l > 0) printf "plocate database:             %d bytes = %.1f MiB, %.1f bytes per entry\n", l, l / 1048576, l / f
}' | tee "$out/sizes.txt"
echo

echo "== loading the index against reading its bytes (warm cache)"
hyperfine --warmup 2 --runs $((runs * 2)) --style basic \
  --export-markdown "$out/load.md" --export-json "$out/load.json" \
  --command-name "vtl stats (load + print)" "$vtl stats --db $(q "$db") >/dev/null" \
  --command-name "cat index >/dev/null" "cat $(q "$db") >/dev/null"
echo

if [ -x "$bench" ]; then
  echo "== in-process: scan, load and save through the engine (Google Benchmark)"
  VTL_BENCH_TREE="$tree" VTL_BENCH_DB="$db" "$bench" --benchmark_min_time=2 \
    --benchmark_out="$out/bench_scan.json" --benchmark_out_format=json | tee "$out/bench_scan.txt"
  echo
else
  echo "(no $bench: build it with ninja -C $build bench_scan for the in-process figures)"
  echo
fi

echo "== results (markdown)"
cat "$out/scan.md"
echo
cat "$out/load.md"
echo
files="$out/scan.md $out/load.md $out/sizes.txt"
[ -f "$out/bench_scan.txt" ] && files="$files $out/bench_scan.txt"
echo "files: $files"
