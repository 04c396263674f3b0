#!/usr/bin/env bash
# Sets up what is missing, builds, and runs DUVO.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --parallel
echo "run.sh: the desktop program is not built yet; showing 'duvo-cli info' instead."
exec ./build/src/duvo-cli --home "$PWD/demo-home" info
