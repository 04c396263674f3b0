#!/usr/bin/env bash
# duvo-cli killed at each step of writing an upload file and of the imports (fail points of a
# test build), then started again: the start finishes a file whose batch was committed, names
# a batch whose file is lost, removes stale temporary files, and the databases stay sound.
source "$(dirname "$0")/lib.sh"
: "${DUVO_FIXTURES:?}"
export DUVO_TODAY=20261211 DUVO_PASSWORD='Admin123'
home=""
new_home() {
  home="$WORK/$1"
  "$DUVO_CLI" --home "$home" init --demo >/dev/null || fail "init $1"
}
cli() { "$DUVO_CLI" --home "$home" --user admin --company 01 "$@"; }
# Runs a command that must die at the fail point.
crash_at() {
  local point=$1 status=0
  shift
  DUVO_FAIL_POINT=$point "$@" >/dev/null 2>&1 || status=$?
  expect_eq "$status" "99" "exit status at $point"
}
sql() { echo "$2" | sqlcipher "$home/$1"; }
sound() {
  expect_eq "$(sql Data01.db 'PRAGMA integrity_check;')" "ok" "company database after a crash"
  expect_eq "$(sql Public.db 'PRAGMA integrity_check;')" "ok" "shared database after a crash"
}
sent() { sql Data01.db "SELECT COUNT(*) FROM ACMPAY WHERE APDSTAT = '11';"; }
temps() { find "$home" -maxdepth 1 -name '.ACMPAY*.tmp-*' | wc -l; }
details() { grep -c '^2' "$1"; }
final="ACMPAY2026121401.txt"

new_home committed
# Without fail points (a release build) nothing dies: nothing to check here.
status=0
DUVO_FAIL_POINT=upload.after_commit cli debit upload --pay-date 1151214 >/dev/null 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  echo "fail points are not compiled in: skipped"
  exit 0
fi
expect_eq "$status" "99" "exit status at upload.after_commit"

# Killed after the commit: the batch is stored, the file waits under its temporary name.
sound
[ ! -e "$home/$final" ] || fail "the file was in place before the rename"
expect_eq "$(temps)" "1" "temporary file after the commit"
expect_eq "$(sent)" "5" "records of the committed batch"
# The next start finishes it, says so, and the file holds the marked records.
cli debit list --pay-date 1151214 >/dev/null 2>"$WORK/err" || fail "list: $(cat "$WORK/err")"
grep -qF "公司 01：批號 2026121401 的扣款檔上次未完成，已完成：$home/$final" "$WORK/err" \
  || fail "finishing notice: $(cat "$WORK/err")"
expect_eq "$(details "$home/$final")" "5" "details of the finished file"
expect_eq "$(stat -c %a "$home/$final")" "640" "mode of the finished file"
expect_eq "$(temps)" "0" "temporary files after the start"
cli debit list --pay-date 1151214 >/dev/null 2>"$WORK/err" || fail "list"
[ ! -s "$WORK/err" ] || fail "told twice: $(cat "$WORK/err")"

# Killed before the commit: nothing is marked, the batch is free; the temporary file goes at a
# start once it is old enough not to be another PC's file under way.
new_home uncommitted
crash_at upload.after_temp_write cli debit upload --pay-date 1151214
sound
expect_eq "$(sent)" "0" "records after a crash before the commit"
expect_eq "$(temps)" "1" "temporary file before the commit"
[ "$(stat -c %a "$(find "$home" -maxdepth 1 -name '.ACMPAY*.tmp-*')")" = "600" ] \
  || fail "temporary file readable by others"
cli debit list --pay-date 1151214 >/dev/null 2>&1 || fail "list"
expect_eq "$(temps)" "1" "a young temporary file is left alone"
touch -d '1 hour ago' "$home"/.ACMPAY*.tmp-*
cli debit list --pay-date 1151214 >/dev/null 2>"$WORK/err" || fail "list"
[ ! -s "$WORK/err" ] || fail "$(cat "$WORK/err")"
expect_eq "$(temps)" "0" "stale temporary file after the start"
cli debit upload --pay-date 1151214 >"$WORK/out" 2>"$WORK/err" || fail "upload: $(cat "$WORK/err")"
grep -q '"batch":"01","records":5' "$WORK/out" || fail "batch 01 not reused: $(cat "$WORK/out")"

# Killed just before the rename, and the temporary file lost: the start names the batch to
# make again, at every start, until it is made.
new_home lost
crash_at upload.before_rename cli debit upload --pay-date 1151214
rm -f "$home"/.ACMPAY*.tmp-*
lost="公司 01：批號 2026121401 的扣款檔已遺失（資料已標示為已拷貝），請以「重新產生」重製此批號的扣款檔。"
for run in 1 2; do
  cli debit list --pay-date 1151214 >/dev/null 2>"$WORK/err" || fail "list"
  grep -qxF "$lost" "$WORK/err" || fail "start $run: $(cat "$WORK/err")"
done
cli debit remake --copy-date 1151211 --batch 2026121401 >/dev/null 2>"$WORK/err" \
  || fail "remake: $(cat "$WORK/err")"
expect_eq "$(details "$home/$final")" "5" "details of the re-made file"
cli debit list --pay-date 1151214 >/dev/null 2>"$WORK/err" || fail "list"
[ ! -s "$WORK/err" ] || fail "still told after the re-make: $(cat "$WORK/err")"

# Killed after the rename: the file is whole and in place; the start only drops its record.
new_home renamed
crash_at upload.after_rename cli debit upload --pay-date 1151214
cli debit list --pay-date 1151214 >/dev/null 2>"$WORK/err" || fail "list"
[ ! -s "$WORK/err" ] || fail "$(cat "$WORK/err")"
expect_eq "$(details "$home/$final")" "5" "details after a crash past the rename"
expect_eq "$(sql Data01.db 'SELECT COUNT(*) FROM PENDINGFILE;')" "0" "records of finished files"
sound

# The imports die before and after their commit: all or nothing, the database sound.
f="$DUVO_FIXTURES/masterdata"
new_home imports
count() { sql Public.db "SELECT COUNT(*) FROM $1;"; }
check_import() {
  local name=$1 table=$2 expected=$3
  shift 3
  local before
  before=$(count "$table")
  crash_at "$name.before_commit" cli "$@"
  sound
  expect_eq "$(count "$table")" "$before" "$table after a crash before the commit"
  crash_at "$name.after_commit" cli "$@"
  sound
  expect_eq "$(count "$table")" "$expected" "$table after a crash after the commit"
}
check_import banks_import BANKID 5 banks import "$f/bank.txt" "$f/DUVOBANKID.txt"
check_import holidays_import Holiday 4 holidays import "$f/Holiday.txt"
check_import message_codes_import DUVOERRCODE 3 message-codes import "$f/duvoSysErrCode.txt"
echo ok
