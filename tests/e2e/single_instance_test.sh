#!/usr/bin/env bash
# A second start of the desktop program hands over to the running copy and ends at once.
source "$(dirname "$0")/lib.sh"
: "${DUVO_DESKTOP:?DUVO_DESKTOP must point at duvo}"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$WORK/run" USER="duvo-e2e-$$"
mkdir -m 700 "$XDG_RUNTIME_DIR"
home="$WORK/home"
"$DUVO_CLI" --home "$home" init --demo >/dev/null || fail "init"

"$DUVO_DESKTOP" --home "$home" >"$WORK/first.log" 2>&1 &
first=$!
trap 'kill $first 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 1 100); do
  [ -e "$XDG_RUNTIME_DIR/duvo-$USER.lock" ] && break
  sleep 0.1
done
[ -e "$XDG_RUNTIME_DIR/duvo-$USER.lock" ] || fail "the first copy did not start: $(cat "$WORK/first.log")"
sleep 0.5

timeout 10 "$DUVO_DESKTOP" --home "$home" >"$WORK/second.log" 2>&1
rc=$?
expect_eq "$rc" "0" "second copy's exit code"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
echo ok
