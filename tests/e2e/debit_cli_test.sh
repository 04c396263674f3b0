#!/usr/bin/env bash
# The debit cycle from the command line on the demo company: upload file, re-make, the bank's
# answer read back, and the listing.
source "$(dirname "$0")/lib.sh"
home="$WORK/home"
export DUVO_TODAY=20261211 DUVO_PASSWORD='Admin123'
cli() { "$DUVO_CLI" --home "$home" --user admin --company 01 "$@"; }
"$DUVO_CLI" --home "$home" init --demo >/dev/null || fail "init"

# A bank file never replaces the installation's own database, even when forced.
cp "$home/Data01.db" "$WORK/Data01.before"
for force in "" --force; do
  if cli debit upload --pay-date 115/12/14 --out "$home/Data01.db" $force >"$WORK/out" 2>"$WORK/err"; then
    fail "upload over the company database accepted"
  fi
  grep -q "輸出檔不可放在安裝資料夾內" "$WORK/err" || fail "$(cat "$WORK/err")"
done
cmp -s "$home/Data01.db" "$WORK/Data01.before" || fail "company database changed"

# The demo waits with five verified debits for the next business day, 2026-12-14.
cli debit upload --pay-date 115/12/14 --out "$WORK/up.txt" >"$WORK/out" 2>"$WORK/err" \
  || fail "upload: $(cat "$WORK/err")"
grep -q '"batch":"01","records":5' "$WORK/out" || fail "$(cat "$WORK/out")"
[ "$(wc -l <"$WORK/up.txt")" -eq 7 ] || fail "header, five details and trailer expected"
awk '{ if (length($0) != 201) exit 1 }' "$WORK/up.txt" || fail "a record is not 200 bytes + CR LF"
cli debit list --pay-date 1151214 >"$WORK/list" || fail "list"
[ "$(grep -o '"APDSTAT":"11"' "$WORK/list" | wc -l)" -eq 5 ] || fail "records not marked sent"

# Nothing left to send: no file, no batch used.
cli debit upload --pay-date 1151214 >"$WORK/out" 2>"$WORK/err" && fail "empty upload succeeded"
grep -q "產生資料筆數：0筆，檔案未拷貝。" "$WORK/err" || fail "$(cat "$WORK/err")"

# The re-made batch is the same file.
cli debit remake --copy-date 1151211 --batch 2026121401 --out "$WORK/again.txt" >/dev/null \
  || fail "remake"
cmp -s "$WORK/up.txt" "$WORK/again.txt" || fail "re-made file differs"
# An existing file is replaced only with --force.
cli debit remake --copy-date 1151211 --batch 2026121401 --out "$WORK/again.txt" >/dev/null 2>"$WORK/err" \
  && fail "existing file replaced without --force"
grep -q "檔案已存在" "$WORK/err" || fail "$(cat "$WORK/err")"
cli debit remake --copy-date 1151211 --batch 2026121401 --out "$WORK/again.txt" --force >/dev/null \
  || fail "remake --force"

# The bank answers: direction "2", status "00", result "0000", debited on the 14th.
awk 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") }
     NR == 1 { $0 = substr($0, 1, 43) "2" substr($0, 45) }
     /^2/ { $0 = substr($0, 1, 129) "00" "BANK" sprintf("%06d", NR) "0000" "20261214" substr($0, 154) }
     /^3/ { $0 = substr($0, 1, 121) "2" substr($0, 123) }
     { print }' "$WORK/up.txt" >"$WORK/result.txt"
cli debit import-result "$WORK/result.txt" >"$WORK/out" 2>"$WORK/err" || fail "import: $(cat "$WORK/err")"
grep -q '"lines":5,"successes":5,"failures":0' "$WORK/out" || fail "$(cat "$WORK/out")"
grep -q '"message":"扣款成功"' "$WORK/out" || fail "$(cat "$WORK/out")"
cli debit list --pay-date 1151214 >"$WORK/list" || fail "list"
[ "$(grep -o '"APDSTAT":"00"' "$WORK/list" | wc -l)" -eq 5 ] || fail "answers not stored"

# A line one byte short: the whole file is refused.
awk 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") } NR == 2 { $0 = substr($0, 1, 199) } { print }' \
  "$WORK/result.txt" >"$WORK/bad.txt"
cli debit import-result "$WORK/bad.txt" >"$WORK/out" 2>"$WORK/err" && fail "malformed file accepted"
grep -q "檔案格式錯誤，請選擇正確的檔案。" "$WORK/err" || fail "$(cat "$WORK/err")"

# Without --company the commands refuse.
"$DUVO_CLI" --home "$home" --user admin debit list --pay-date 1151214 >/dev/null 2>&1 \
  && fail "no company accepted"
echo ok
