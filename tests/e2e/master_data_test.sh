#!/usr/bin/env bash
# The master-data imports through duvo-cli on a fresh installation: good files replace the
# tables, a bad file is refused with its message and changes nothing.
source "$(dirname "$0")/lib.sh"
: "${DUVO_FIXTURES:?}"
f="$DUVO_FIXTURES/masterdata"
home="$WORK/home"
DUVO_TODAY=20261211 "$DUVO_CLI" --home "$home" init --admin-password 'Admin123' >/dev/null || fail "init"
export DUVO_PASSWORD=Admin123 DUVO_TODAY=20261211
cli() { "$DUVO_CLI" --home "$home" --user ADMIN "$@"; }
count() { echo "SELECT COUNT(*) FROM $1;" | sqlcipher "$home/Public.db"; }

cli banks import "$f/bank.txt" "$f/DUVOBANKID.txt" >"$WORK/out" || fail "banks import"
grep -q '銀行代碼檔案讀取完畢!!' "$WORK/out" || fail "$(cat "$WORK/out")"
expect_eq "$(count BANKID)" "5" "participating rows (099 and 011 with their branches)"
expect_eq "$(echo "SELECT BKNAME FROM BANKID WHERE BKID='099' AND BKBRANCH='0023';" | sqlcipher "$home/Public.db")" \
  "澄川銀行 松山分行" "branch name"

if cli banks import "$f/bank-letter-in-code.txt" "$f/DUVOBANKID.txt" >"$WORK/out" 2>"$WORK/err"; then
  fail "a code with a letter was accepted"
fi
grep -q '銀行代碼檔案轉入失敗' "$WORK/err" && grep -q '檔案格式錯誤。' "$WORK/err" || fail "$(cat "$WORK/err")"
expect_eq "$(count BANKID)" "5" "rows after a refused file"

cli holidays import "$f/Holiday.txt" >"$WORK/out" || fail "holidays import"
expect_eq "$(count Holiday)" "4" "holidays"
if cli holidays import "$f/Holiday-0229.txt" >/dev/null 2>"$WORK/err"; then fail "0229 in 2026 accepted"; fi
grep -q '非例假日檔格式，請檢核。' "$WORK/err" || fail "$(cat "$WORK/err")"
expect_eq "$(count Holiday)" "4" "holidays after a refused file"

cli message-codes import "$f/duvoSysErrCode.txt" >"$WORK/out" || fail "message-codes import"
expect_eq "$(count DUVOERRCODE)" "3" "message codes"
if cli message-codes import "$f/duvoSysErrCode-no-at.txt" >/dev/null 2>"$WORK/err"; then
  fail "a line without @ accepted"
fi
grep -q '非本系統使用的訊息代碼檔' "$WORK/err" || fail "$(cat "$WORK/err")"
expect_eq "$(count DUVOERRCODE)" "3" "codes after a refused file"
# A folder instead of a file: a message and a refusal, never an abort.
for line in "banks import $WORK $WORK" "holidays import $WORK" "message-codes import $WORK"; do
  set +e
  cli $line >/dev/null 2>"$WORK/err"
  code=$?
  set -e
  [ "$code" -eq 1 ] || [ "$code" -eq 2 ] || fail "$line: exit $code"
  [ -s "$WORK/err" ] || fail "$line: no message"
done
expect_eq "$(count BANKID)" "5" "rows after a folder given"
echo ok
