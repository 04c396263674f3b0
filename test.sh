#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDUVO_BUILD_TESTS=ON
cmake --build build --parallel
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
