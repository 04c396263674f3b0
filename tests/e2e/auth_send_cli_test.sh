#!/usr/bin/env bash
# The authorization file from the command line on the demo company: a new batch, nothing left to
# send, and the batch made again.
source "$(dirname "$0")/lib.sh"
home="$WORK/home"
export DUVO_TODAY=20261211 DUVO_PASSWORD='Admin123'
cli() { "$DUVO_CLI" --home "$home" --user admin --company 01 "$@"; }
"$DUVO_CLI" --home "$home" init --demo >/dev/null || fail "init"

# Six members of the demo wait for verification.
cli auth send --transfer-date 115/12/14 --out "$WORK/FSCDF.TXT" >"$WORK/out" 2>"$WORK/err" \
  || fail "send: $(cat "$WORK/err")"
grep -q '"batch":"11512140","records":6,"first_serial":"0000001","last_serial":"0000006"' \
  "$WORK/out" || fail "$(cat "$WORK/out")"
[ "$(wc -l <"$WORK/FSCDF.TXT")" -eq 8 ] || fail "header, six details and trailer expected"
awk '{ if (length($0) != 151) exit 1 }' "$WORK/FSCDF.TXT" || fail "a record is not 150 bytes + CR LF"
cmp -s "$WORK/FSCDF.TXT" "$DUVO_FIXTURES/authorization/FSCDF-demo.TXT" || fail "file differs"

# Nothing matches: no file, exit 1.
cli auth send --transfer-date 1151214 --groups ZZ --out "$WORK/none.txt" >"$WORK/out" 2>"$WORK/err" \
  && fail "empty batch succeeded"
grep -q "產生資料筆數：0筆，檔案未寫入FSCDF.TXT。" "$WORK/err" || fail "$(cat "$WORK/err")"
[ ! -e "$WORK/none.txt" ] || fail "a file was written"

# The batch made again is the same file.
cli auth remake --copy-date 1151211 --batch 11512140 --out "$WORK/again.txt" >/dev/null \
  || fail "remake"
cmp -s "$WORK/FSCDF.TXT" "$WORK/again.txt" || fail "re-made file differs"
echo "ok"
