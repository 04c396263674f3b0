# Helpers for end-to-end scenarios through duvo-cli. Source it; DUVO_CLI is set by ctest.
set -euo pipefail
: "${DUVO_CLI:?DUVO_CLI must point at duvo-cli}"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }
