#!/usr/bin/env bash
# The register of bank files on the demo installation: an upload and its answer are listed with
# hashes and totals, the upload is recognised on disk and a copy with one byte changed is not,
# and the same answer goes in a second time only when asked for.
source "$(dirname "$0")/lib.sh"
home="$WORK/home"
export DUVO_TODAY=20261211 DUVO_PASSWORD='Admin123'
cli() { "$DUVO_CLI" --home "$home" --user admin --company 01 "$@"; }
"$DUVO_CLI" --home "$home" init --demo >/dev/null || fail "init"

cli debit upload --pay-date 115/12/14 --out "$WORK/up.txt" >"$WORK/out" 2>"$WORK/err" \
  || fail "upload: $(cat "$WORK/err")"
awk 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") }
     NR == 1 { $0 = substr($0, 1, 43) "2" substr($0, 45) }
     /^2/ { $0 = substr($0, 1, 129) "00" "BANK" sprintf("%06d", NR) "0000" "20261214" substr($0, 154) }
     /^3/ { $0 = substr($0, 1, 121) "2" substr($0, 123) }
     { print }' "$WORK/up.txt" >"$WORK/result.txt"
cli debit import-result "$WORK/result.txt" >/dev/null 2>"$WORK/err" || fail "import: $(cat "$WORK/err")"

cli files list >"$WORK/list" 2>"$WORK/err" || fail "list: $(cat "$WORK/err")"
upload_sha=$(sha256sum "$WORK/up.txt" | cut -d' ' -f1)
result_sha=$(sha256sum "$WORK/result.txt" | cut -d' ' -f1)
grep -q "\"kind\":\"debit-upload\",\"file\":\"up.txt\"" "$WORK/list" || fail "$(cat "$WORK/list")"
grep -q "\"kind\":\"debit-result\",\"file\":\"result.txt\"" "$WORK/list" || fail "$(cat "$WORK/list")"
grep -q "\"sha256\":\"$upload_sha\"" "$WORK/list" || fail "upload hash: $(cat "$WORK/list")"
grep -q "\"sha256\":\"$result_sha\"" "$WORK/list" || fail "result hash: $(cat "$WORK/list")"
[ "$(grep -o '"records":5' "$WORK/list" | wc -l)" -eq 2 ] || fail "records: $(cat "$WORK/list")"
grep -q '"outcome":"written"' "$WORK/list" || fail "$(cat "$WORK/list")"
grep -q '"outcome":"imported"' "$WORK/list" || fail "$(cat "$WORK/list")"

cli files verify "$WORK/up.txt" >"$WORK/out" || fail "upload not recognised: $(cat "$WORK/out")"
grep -q '^{"match":true,"entry":{"kind":"debit-upload"' "$WORK/out" || fail "$(cat "$WORK/out")"
# One byte changed (an amount digit of the first detail).
{ head -c 230 "$WORK/up.txt"; printf '9'; tail -c +232 "$WORK/up.txt"; } >"$WORK/changed.txt"
cmp -s "$WORK/up.txt" "$WORK/changed.txt" && fail "the copy was not changed"
cli files verify "$WORK/changed.txt" >"$WORK/out" && fail "changed copy recognised"
[ "$(cat "$WORK/out")" = '{"match":false,"entry":null}' ] || fail "$(cat "$WORK/out")"

# The same answer again: refused with the question, then imported with --again.
cli debit import-result "$WORK/result.txt" >"$WORK/out" 2>"$WORK/err" && fail "second import accepted"
grep -q "^此檔案已於 115/12/11 [0-9][0-9]:[0-9][0-9] 由 ADMIN 匯入，是否再次匯入？" "$WORK/err" \
  || fail "$(cat "$WORK/err")"
[ -s "$WORK/out" ] && fail "output on refusal: $(cat "$WORK/out")"
cli debit import-result "$WORK/result.txt" --again >"$WORK/out" 2>"$WORK/err" \
  || fail "--again: $(cat "$WORK/err")"
cli files list --kind debit-result >"$WORK/list" || fail "list by kind"
[ "$(grep -o '"outcome":"imported"' "$WORK/list" | wc -l)" -eq 2 ] || fail "$(cat "$WORK/list")"
echo ok
