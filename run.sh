#!/usr/bin/env bash
# Sets up what is missing, builds, and runs DUVO on the demonstration installation ./demo-home.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --parallel
home="$PWD/demo-home"
if [ ! -e "$home/RIVIZADAZ.INI" ]; then
  ./build/src/duvo-cli --home "$home" init --demo
fi
echo "run.sh: the desktop program is not built yet; showing 'duvo-cli info' instead."
exec ./build/src/duvo-cli --home "$home" info
