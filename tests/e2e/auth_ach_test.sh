#!/usr/bin/env bash
# An ACH authorization file imported from the command line into the demo company: the checked
# rows join the group, a second run skips the customers it already made.
source "$(dirname "$0")/lib.sh"
: "${DUVO_FIXTURES:?DUVO_FIXTURES must point at tests/fixtures}"
home="$WORK/home"
export DUVO_TODAY=20261211 DUVO_PASSWORD='Admin123'
cli() { "$DUVO_CLI" --home "$home" --user admin --company 01 "$@"; }
"$DUVO_CLI" --home "$home" init --demo >/dev/null || fail "init"
file="$DUVO_FIXTURES/authorization/ach/mixed.txt"

cli auth import-ach "$file" --group G02 >"$WORK/out" 2>"$WORK/err" || fail "import: $(cat "$WORK/err")"
grep -q '^{"records":6,"imported":2,"skipped":1,"rejected":\[' "$WORK/out" || fail "$(cat "$WORK/out")"
[ "$(grep -o '"customer"' "$WORK/out" | wc -l)" -eq 3 ] || fail "three rows rejected expected"

# The same file a second time is refused unless asked for.
cli auth import-ach "$file" --group G02 >"$WORK/out" 2>"$WORK/err" && fail "second import accepted"
grep -q "是否再次匯入？" "$WORK/err" || fail "$(cat "$WORK/err")"
# The customers made by the first run are duplicates now.
cli auth import-ach "$file" --group G02 --again >"$WORK/out" 2>"$WORK/err" \
  || fail "again: $(cat "$WORK/err")"
grep -q '"imported":0,"skipped":3' "$WORK/out" || fail "$(cat "$WORK/out")"

# A trailer count one off refuses the file.
cli auth import-ach "$DUVO_FIXTURES/authorization/ach/trailer_count_off_by_one.txt" --group G02 \
  >"$WORK/out" 2>"$WORK/err" && fail "file with a wrong count accepted"
grep -q "檔案格式錯誤，請選擇正確的檔案。" "$WORK/err" || fail "$(cat "$WORK/err")"
echo "ok"
