#!/usr/bin/env bash
# Sets up, builds and starts Vantrel. Until the window lands this runs the
# command-line front end: it indexes the given folders (default: your home
# folder) into the index file and prints its statistics.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j"$(nproc)" vtl
if [ $# -eq 0 ]; then set -- "$HOME"; fi
exec ./build/Sources/vtl/vtl index "$@"
