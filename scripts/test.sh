#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build under CTest, the
# engine and vtl again in a Release build, the engine tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded parts under
# ThreadSanitizer, and the fuzzers for a bounded time. Warnings are errors in
# every one of these builds (VTL_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTL_WERROR=ON >/dev/null
ninja -C build -j"$jobs"
# Widget tests draw offscreen; nothing here needs a display.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$jobs"

# Release: the optimiser sees more and warns differently. The engine, vtl, the
# search socket and their tests.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVTL_WERROR=ON \
  -DVTL_BUILD_APP=OFF -DVTL_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C build-release -j"$jobs" engine_tests vtl query_socket_tests
ctest --test-dir build-release --output-on-failure -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVTL_SANITIZE=address,undefined \
  -DVTL_WERROR=ON -DVTL_BUILD_APP=OFF -DVTL_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C build-asan -j"$jobs" engine_tests vtl query_socket_tests
ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The threaded parts (engine search and scan, the index service) under
# ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTL_SANITIZE=thread \
  -DVTL_WERROR=ON -DVTL_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C build-tsan -j"$jobs" engine_tests service_tests
./build-tsan/Tests/engine/engine_tests --gtest_brief=1
# The language table's child-process test cannot start children under
# ThreadSanitizer once Qt runs threads of its own; it runs in the normal build.
./build-tsan/Tests/service/service_tests --gtest_brief=1 \
  --gtest_filter=-L10nTest.CurrentFallsBackToTheSystemLanguages

# The file loader and the search under libFuzzer, for a bounded time.
bash scripts/fuzz.sh "${VTL_FUZZ_SECONDS:-45}"
