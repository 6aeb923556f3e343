#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (seconds per target: first argument, default 45). Seeds: a small real
# index file for the loader, a few queries for the search.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-45}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVTL_FUZZ=ON -DVTL_WERROR=ON \
  -DVTL_BUILD_APP=OFF -DVTL_BUILD_TESTS=OFF -DVTL_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build-fuzz -j"$(nproc)" fuzz_load fuzz_search vtl

work=$(mktemp -d /tmp/vtl-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/src/lib" "$work/tree/docs" "$work/load" "$work/search"
touch "$work/tree/README.md" "$work/tree/src/main.cpp" "$work/tree/src/lib/util.h" \
      "$work/tree/docs/report.pdf"
ln -s src "$work/tree/link"
./build-fuzz/Sources/vtl/vtl index "$work/tree" --db "$work/load/seed.vtl" >/dev/null
printf '\0\0\0\0\0\0\0\0\1\x10readme' >"$work/search/substring"
printf '\1\0\0\0\0\0\0\0\1\x10*.md */src/*' >"$work/search/wildcard"
printf '\2\0\1\0\0\0\0\3\0\x10rdm\1pdf;md' >"$work/search/fuzzy"

for target in fuzz_load fuzz_search; do
  corpus="$work/${target#fuzz_}"
  echo "fuzz: $target for ${secs}s"
  ./build-fuzz/Fuzz/$target -max_total_time="$secs" -print_final_stats=1 \
    -max_len=4096 "$corpus" 2>"$work/$target.log" || { tail -50 "$work/$target.log"; exit 1; }
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$work/$target.log" | sed "s/^/  /"
done
