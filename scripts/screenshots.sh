#!/usr/bin/env bash
# Takes the pictures in docs/screenshots in a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --parallel --target duvo-screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" ./build/tests/duvo-screenshots docs/screenshots
