#!/usr/bin/env bash
# duvo-cli info answers JSON with the version, the home bank and the date of the clock.
source "$(dirname "$0")/lib.sh"

out=$(DUVO_TODAY=20201231 "$DUVO_CLI" --home "$WORK/home" info)
echo "$out" | grep -q '"version": "' || fail "no version in: $out"
echo "$out" | grep -q '"home_bank": "[0-9][0-9][0-9]"' || fail "no home bank in: $out"
echo "$out" | grep -q '"today_roc": "1091231"' || fail "DUVO_TODAY not used: $out"
echo "$out" | grep -q "\"home\": \"$WORK/home\"" || fail "--home not used: $out"

out=$(DUVO_HOME="$WORK/env-home" "$DUVO_CLI" info)
echo "$out" | grep -q "\"home\": \"$WORK/env-home\"" || fail "DUVO_HOME not used: $out"

if DUVO_TODAY=2020-12-31 "$DUVO_CLI" info >/dev/null 2>"$WORK/err"; then
  fail "an invalid DUVO_TODAY was accepted"
fi
grep -q DUVO_TODAY "$WORK/err" || fail "no message for an invalid DUVO_TODAY"
# Only SQLCipher's engine lives in the process.
for program in "$DUVO_CLI" "${DUVO_DESKTOP:-}"; do
  [ -n "$program" ] || continue
  if ldd "$program" | grep -q 'libsqlite3'; then fail "$program links libsqlite3"; fi
done
echo ok
