#!/usr/bin/env bash
# duvo-cli info answers JSON with the version, the home bank and the date of the clock.
source "$(dirname "$0")/lib.sh"

out=$(DUVO_TODAY=20201231 "$DUVO_CLI" --home "$WORK/home" info)
grep -q '"version": "' <<<"$out" || fail "no version in: $out"
grep -q '"home_bank": "[0-9][0-9][0-9]"' <<<"$out" || fail "no home bank in: $out"
grep -q '"today_roc": "1091231"' <<<"$out" || fail "DUVO_TODAY not used: $out"
grep -q "\"home\": \"$WORK/home\"" <<<"$out" || fail "--home not used: $out"

out=$(DUVO_HOME="$WORK/env-home" "$DUVO_CLI" info)
grep -q "\"home\": \"$WORK/env-home\"" <<<"$out" || fail "DUVO_HOME not used: $out"

if DUVO_TODAY=2020-12-31 "$DUVO_CLI" info >/dev/null 2>"$WORK/err"; then
  fail "an invalid DUVO_TODAY was accepted"
fi
grep -q DUVO_TODAY "$WORK/err" || fail "no message for an invalid DUVO_TODAY"
# Only SQLCipher's engine lives in the process.
for program in "$DUVO_CLI" "${DUVO_DESKTOP:-}"; do
  [ -n "$program" ] || continue
  if grep -q 'libsqlite3' <<<"$(ldd "$program")"; then fail "$program links libsqlite3"; fi
done
# The command-line program paints its reports with QtGui alone: no widget library.
if grep -qi 'widgets' <<<"$(ldd "$DUVO_CLI")"; then fail "$DUVO_CLI links Qt Widgets"; fi
echo ok
