#!/usr/bin/env bash
# Times one-shot searches, `vtl search --count` (load the index file, search,
# print the count) side by side with `plocate -c -i -b` (names only, ASCII
# case folded: the closest semantics) on a database of the same tree, for the
# same query texts, in hyperfine runs. Prints each query's ratio
# (vtl / plocate, median times) and their geometric mean; then loading the
# index against reading its bytes with cat, and bench_search when built.
#
#   scripts/bench-search.sh TREE
#
# Environment:
#   VTL_BUILD       build folder with Sources/vtl/vtl and Benchmarks/bench_search
#                   (default: build/ in the repository; relative paths are
#                   taken from the repository root)
#   VTL_BENCH_RUNS  timed runs per command and round (default 10; 3 warm-up
#                   runs first)
#   VTL_BENCH_ROUNDS hyperfine rounds (default 3): each times every command,
#                   with each query's two commands next to each other, vtl
#                   first in odd rounds and plocate first in even ones; a
#                   query's ratio is the median of its rounds' ratios, so
#                   that other work on the machine, which comes and goes,
#                   weighs on both sides alike
#   VTL_BENCH_DB    the vtl index of TREE (default: TREE.vtl next to the tree,
#                   written by `vtl index` when missing)
#   VTL_BENCH_OUT   folder for plocate's database and the results (default: a
#                   new folder under /tmp)
#   VTL_BENCH_INSTANCE=1  time `vtl search` answered by a running program:
#                   the program (Sources/Vantrel/ui/vantrel in the build
#                   folder) is started hidden on a private X server (Xvfb)
#                   with a private home whose index file is a copy of the
#                   index and whose root is TREE, and `vtl search` asks it
#                   over its search socket; without it, every `vtl search`
#                   maps and searches the index file itself
#
# All runs are warm-cache. Nothing is written to the repository.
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
bench="$build/Benchmarks/bench_search"
runs=${VTL_BENCH_RUNS:-10}
rounds=${VTL_BENCH_ROUNDS:-3}
db=${VTL_BENCH_DB:-$tree.vtl}

if [ ! -x "$vtl" ]; then
  echo "bench-search: $vtl not found; build it first (ninja -C $build vtl) or set VTL_BUILD" >&2
  exit 1
fi
for tool in hyperfine plocate updatedb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "bench-search: $tool is missing; run scripts/bench-setup.sh" >&2
    exit 1
  fi
done

out=${VTL_BENCH_OUT:-$(mktemp -d /tmp/vtl-bench-search.XXXXXX)}
mkdir -p "$out"
locatedb="$out/plocate.db"
instance=${VTL_BENCH_INSTANCE:-}
[ "$instance" = 0 ] && instance=""

if [ ! -f "$db" ]; then
  echo "== indexing the tree into $db"
  "$vtl" index "$tree" --db "$db" >/dev/null
fi

# With an instance: the program runs hidden on its own X server, in a
# private home (private runtime folder too, so its sockets are the ones
# `vtl search` finds) whose index file is a copy of $db; the searches below
# name that copy, which is the instance's own file.
if [ -n "$instance" ]; then
  app="$build/Sources/Vantrel/ui/vantrel"
  [ -x "$app" ] || { echo "bench-search: $app not found; build it first (ninja -C $build vantrel)" >&2; exit 1; }
  BUILD=$build
  . "$repo/Tests/e2e/common.sh"
  e2e_need Xvfb
  trap e2e_cleanup EXIT
  e2e_start_x
  e2e_make_home
  e2e_settings "$tree" en
  cp "$db" "$XDG_DATA_HOME/Vantrel/index.vtl"
  db="$XDG_DATA_HOME/Vantrel/index.vtl"
  e2e_launch "$app" --hidden
  e2e_wait_mark 'vtl-trace bootstrapped'
  for _ in $(seq 1 500); do
    [ -S "$XDG_RUNTIME_DIR/vantrel-search.socket" ] && break
    sleep 0.02
  done
  [ -S "$XDG_RUNTIME_DIR/vantrel-search.socket" ] || { echo "bench-search: the program opened no search socket" >&2; exit 1; }
  # The instance answers only while it holds this very file: a search it
  # answers never opens the file here.
  if command -v strace >/dev/null 2>&1; then
    if strace -f -e trace=openat "$vtl" search --db "$db" --count e 2>&1 >/dev/null | grep -q "index.vtl"; then
      echo "bench-search: vtl search read the index file instead of asking the program" >&2
      exit 1
    fi
  fi
fi

echo "== machine"
echo "cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)   (other work on the machine skews the figures)"
echo "tree:  $tree"
echo "index: $db"
echo "out:   $out"
if [ -n "$instance" ]; then
  echo "vtl search is answered by the running program (pid $APP_PID, display :$DISPLAY_NUM)"
else
  echo "vtl search maps and searches the index file (no program running for it)"
fi
echo
# plocate's database of the same tree: no visibility checks, nothing pruned.
updatedb --require-visibility no --database-root "$tree" --output "$locatedb" \
  --prune-bind-mounts no --prunefs '' --prunenames '' --prunepaths ''

# The query texts of bench_search, as (label, vtl arguments, plocate
# arguments). plocate has no fuzzy mode; a glob with a star between the
# letters asks for the same letters in order in the name.
labels=(); vtl_args=(); locate_args=()
add() { labels+=("$1"); vtl_args+=("$2"); locate_args+=("$3"); }
add "rare word: mixerbench"             "mixerbench"                  "mixerbench"
add "rare word in folder paths: wallpaper" "wallpaper"                "wallpaper"
add "3 letters: con"                    "con"                         "con"
add "extension-like: .png"              ".png"                        ".png"
add "two terms: invoice pdf"            "invoice pdf"                 "invoice pdf"
add "one letter: e"                     "e"                           "e"
add "wildcard: *.png"                   "--mode wildcard '*.png'"     "'*.png'"
add "wildcard: a?c*"                    "--mode wildcard 'a?c*'"      "'a?c*'"
add "fuzzy: rdme"                       "--mode fuzzy rdme"           "'*r*d*m*e*'"
add "fuzzy rare letters: quiz"          "--mode fuzzy quiz"           "'*q*u*i*z*'"

echo "== counts (vtl prints at most its limit, 600)"
for k in "${!labels[@]}"; do
  v=$(eval "'$vtl' search --db '$db' --count ${vtl_args[$k]}")
  p=$(eval "plocate -d '$locatedb' -c -i -b ${locate_args[$k]}")
  printf '%-40s vtl %6s   plocate %7s\n' "${labels[$k]}" "$v" "$p"
done
echo

for r in $(seq "$rounds"); do
  cmds=()
  for k in "${!labels[@]}"; do
    v=(--command-name "vtl | ${labels[$k]}" "$vtl search --db '$db' --count ${vtl_args[$k]}")
    p=(--command-name "plocate | ${labels[$k]}" "plocate -d '$locatedb' -c -i -b ${locate_args[$k]}")
    if [ $((r % 2)) -eq 1 ]; then cmds+=("${v[@]}" "${p[@]}"); else cmds+=("${p[@]}" "${v[@]}"); fi
  done
  # Reading the index file's bytes, the yardstick of a one-shot search
  # without the program (at most 2 x cat).
  cmds+=(--command-name "cat | index file" "cat '$db'")
  echo "== one-shot searches, round $r of $rounds (warm cache, $runs runs after 3 warm-ups; load: $(cut -d' ' -f1-3 /proc/loadavg))"
  hyperfine -N --warmup 3 --runs "$runs" --style basic \
    --export-markdown "$out/search-$r.md" --export-json "$out/search-$r.json" \
    --export-csv "$out/search-$r.csv" "${cmds[@]}"
  echo
done

# Median times from each round's CSV (command,mean,stddev,median,...): per
# query, the median over the rounds of vtl's and plocate's medians and of
# their ratio.
target=$([ -n "$instance" ] && echo 0.25 || echo 0.7)
awk -F, -v target="$target" -v file_mode="$([ -n "$instance" ] && echo 0 || echo 1)" '
  function median(list,    n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  FNR == 1 { ++round; next }
  {
    split($1, part, " [|] "); tool = part[1]; label = part[2]
    if (tool == "cat") { cat[round] = $4 * 1000; next }
    if (!(label in seen)) { seen[label] = 1; order[++n] = label }
    ms[tool, label, round] = $4 * 1000
  }
  END {
    printf "| query | vtl median ms | plocate median ms | vtl / plocate |%s\n", \
      file_mode ? " vtl / cat of the index |" : ""
    printf "|---|---:|---:|---:|%s\n", file_mode ? "---:|" : ""
    logsum = 0; tc = ""
    for (r = 1; r <= round; ++r) tc = tc " " cat[r]
    for (k = 1; k <= n; ++k) {
      l = order[k]; tv = tp = tr = tq = ""
      for (r = 1; r <= round; ++r) {
        tv = tv " " ms["vtl", l, r]; tp = tp " " ms["plocate", l, r]
        tr = tr " " ms["vtl", l, r] / ms["plocate", l, r]
        tq = tq " " ms["vtl", l, r] / cat[r]
      }
      ratio = median(tr); logsum += log(ratio)
      printf "| %s | %.2f | %.2f | %.3f |", l, median(tv), median(tp), ratio
      if (file_mode) printf " %.2f |", median(tq)
      printf "\n"
    }
    printf "\ngeometric mean of vtl / plocate over %d queries: %.3f (target: at most %s)\n", n, exp(logsum / n), target
    if (file_mode)
      printf "cat of the index file: median %.2f ms; a one-shot search should take at most 2 x that\n", median(tc)
  }' $(for r in $(seq "$rounds"); do echo "$out/search-$r.csv"; done) | tee "$out/ratios.md"
echo

echo "== loading the index against reading its bytes (warm cache)"
hyperfine -N --warmup 3 --runs "$runs" --style basic \
  --export-markdown "$out/load.md" --export-csv "$out/load.csv" \
  --command-name "vtl stats (load + print)" "$vtl stats --db '$db'" \
  --command-name "cat index" "cat '$db'"
echo

if [ -x "$bench" ]; then
  echo "== in-process: searches against one memchr pass over the name pool (Google Benchmark)"
  VTL_BENCH_DB="$db" "$bench" --benchmark_out="$out/bench_search.json" \
    --benchmark_out_format=json | tee "$out/bench_search.txt"
  echo
else
  echo "(no $bench: build it with ninja -C $build bench_search for the in-process figures)"
  echo
fi

files="$out/search-*.md $out/ratios.md $out/load.md"
[ -f "$out/bench_search.txt" ] && files="$files $out/bench_search.txt"
echo "files: $files"
