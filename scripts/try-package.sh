#!/usr/bin/env bash
# Unpacks a built package into a throw-away root (nothing is installed on this machine) and runs
# the programs from there, far from the source tree: what an installed copy would do.
#   scripts/try-package.sh build/duvo_0.1.0_amd64.deb
set -euo pipefail
deb=${1:?usage: try-package.sh PACKAGE.deb}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
cli="$root/usr/bin/duvo-cli"
[ -x "$cli" ] || { echo "try-package: no usr/bin/duvo-cli in $deb" >&2; exit 1; }
cd "$root"
"$cli" --home "$root/home" init --demo >/dev/null
"$cli" --home "$root/home" info
# The manual page the package carries is the program's own.
zcat "$root/usr/share/man/man1/duvo-cli.1.gz" | grep -q '^\.SH COMMANDS' \
  || { echo "try-package: duvo-cli(1) has no command list" >&2; exit 1; }
# The desktop program starts and waits at its login window (a private instance name and runtime
# folder, so a copy running elsewhere on this machine is neither raised nor disturbed).
mkdir -m 0700 "$root/run"
set +e
USER=duvo-try-package XDG_RUNTIME_DIR="$root/run" QT_QPA_PLATFORM=offscreen \
  timeout 8 "$root/usr/bin/duvo" --home "$root/home" >"$root/duvo.log" 2>&1
rc=$?
set -e
if [ "$rc" -ne 124 ]; then
  echo "try-package: duvo ended with $rc instead of waiting at the login window:" >&2
  cat "$root/duvo.log" >&2
  exit 1
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$root/usr/share/applications/duvo.desktop"
fi
echo "try-package: $deb works from $root"
