#!/usr/bin/env bash
# Sets up what is missing, builds, and opens DUVO on the demonstration installation ./demo-home.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --parallel
home="$PWD/demo-home"
if [ ! -e "$home/RIVIZADAZ.INI" ]; then
  ./build/src/duvo-cli --home "$home" init --demo
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<MSG
run.sh: there is no display here, so the desktop program cannot open a window.
        On a machine without a screen, run it in a virtual one:
            xvfb-run -a ./build/src/duvo --home "$home"
        and take pictures with scripts/screenshots.sh. Showing 'duvo-cli info' instead:
MSG
  exec ./build/src/duvo-cli --home "$home" info
fi
echo "run.sh: log in as ADMIN (first login with the default password 582716, which must then be changed)."
exec ./build/src/duvo --home "$home"
