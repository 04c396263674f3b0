#!/usr/bin/env bash
# The shared and company databases on the tests' PostgreSQL server: an installation made there,
# the debit cycle on it, several duvo-cli processes writing at once without duplicate numbers,
# and an installation of files moved there with its counters going on.
source "$(dirname "$0")/lib.sh"
if [ -z "${DUVO_TEST_PG_URL:-}" ]; then
  echo "skipped: DUVO_TEST_PG_URL is not set (no PostgreSQL server for the tests)"
  exit 0
fi
command -v psql >/dev/null || fail "psql is missing"
admin() { psql -q -v ON_ERROR_STOP=1 "$DUVO_TEST_PG_URL" -c "$1" >/dev/null; }
# A database of this run's own on the server: URL with another path.
url_of() { sed -E "s#/postgres([?]|\$)#/$1\\1#" <<<"$DUVO_TEST_PG_URL"; }
db1="e2e_$$_a" db2="e2e_$$_b"
cleanup() {
  admin "DROP DATABASE IF EXISTS $db1 WITH (FORCE)" || true
  admin "DROP DATABASE IF EXISTS $db2 WITH (FORCE)" || true
  rm -rf "$WORK"
}
trap cleanup EXIT
admin "CREATE DATABASE $db1"
admin "CREATE DATABASE $db2"

export DUVO_TODAY=20261211 DUVO_PASSWORD='Admin123'
home="$WORK/home"
cli() { "$DUVO_CLI" --home "$home" --user admin --company 01 "$@"; }
"$DUVO_CLI" --home "$home" init --demo --server "$(url_of $db1)" >/dev/null 2>"$WORK/err" \
  || fail "init --server: $(cat "$WORK/err")"
[ ! -e "$home/Public.db" ] && [ ! -e "$home/Data01.db" ] || fail "database files made beside the server"
[ -e "$home/Work.db" ] || fail "the work database stays a local file"
grep -q '^\[SRVENGINE\] = postgresql' "$home/RIVIZADAZ.INI" || fail "configuration names no server"
"$DUVO_CLI" --home "$home" info >"$WORK/info" || fail "info"
grep -q '"engine": "postgresql"' "$WORK/info" || fail "$(cat "$WORK/info")"
grep -q '"name": "澄心社區管理委員會"' "$WORK/info" || fail "$(cat "$WORK/info")"
# A second installation in the same server database is refused.
"$DUVO_CLI" --home "$WORK/again" init --server "$(url_of $db1)" >/dev/null 2>"$WORK/err" \
  && fail "second installation in one database accepted"
grep -q "已有安裝資料" "$WORK/err" || fail "$(cat "$WORK/err")"

# The debit cycle: upload, re-make, the bank's answer (two refused), the listing.
cli debit upload --pay-date 115/12/14 --out "$WORK/up.txt" >"$WORK/out" 2>"$WORK/err" \
  || fail "upload: $(cat "$WORK/err")"
grep -q '"batch":"01","records":5' "$WORK/out" || fail "$(cat "$WORK/out")"
awk '{ if (length($0) != 201) exit 1 }' "$WORK/up.txt" || fail "a record is not 200 bytes + CR LF"
cli debit remake --copy-date 1151211 --batch 2026121401 --out "$WORK/again.txt" >/dev/null \
  || fail "remake"
cmp -s "$WORK/up.txt" "$WORK/again.txt" || fail "re-made file differs"
awk 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") }
     NR == 1 { $0 = substr($0, 1, 43) "2" substr($0, 45) }
     /^2/ { code = (NR <= 3) ? "4001" : "0000"
            $0 = substr($0, 1, 129) "00" "BANK" sprintf("%06d", NR) code "20261214" substr($0, 154) }
     /^3/ { $0 = substr($0, 1, 121) "2" substr($0, 123) }
     { print }' "$WORK/up.txt" >"$WORK/result.txt"
cli debit import-result "$WORK/result.txt" >"$WORK/out" 2>"$WORK/err" || fail "import: $(cat "$WORK/err")"
grep -q '"lines":5,"successes":3,"failures":2' "$WORK/out" || fail "$(cat "$WORK/out")"
cli debit list --pay-date 1151214 >"$WORK/list" || fail "list"
[ "$(grep -o '"APDRSCODE":"4001"' "$WORK/list" | wc -l)" -eq 2 ] || fail "answers not stored: $(cat "$WORK/list")"

# Four PCs copy the batch at once: every copy gets numbers of its own.
for i in 1 2 3 4; do
  cli debit copy --copy-date 1151211 --batch 2026121401 --pay-date 1151228 --due-date 1151231 \
    >"$WORK/copy$i" 2>"$WORK/copyerr$i" &
done
wait
for i in 1 2 3 4; do
  grep -q '"copied":5' "$WORK/copy$i" || fail "copy $i: $(cat "$WORK/copy$i" "$WORK/copyerr$i")"
done
cli debit list --pay-date 1151228 >"$WORK/list" || fail "list"
[ "$(grep -o '"APDSEQ":"[0-9]*"' "$WORK/list" | sort -u | wc -l)" -eq 20 ] \
  || fail "duplicate record numbers: $(grep -o '"APDSEQ":"[0-9]*"' "$WORK/list" | sort | uniq -d)"
# And four upload at once: one batch each that found records, no transaction number twice.
for i in 1 2 3 4; do
  cli debit upload --pay-date 1151228 --out "$WORK/up28_$i.txt" >"$WORK/upl$i" 2>&1 &
done
wait
cat "$WORK"/upl* | grep -o '"batch":"[0-9]*"' | sort | uniq -d | grep -q . && fail "a batch twice"
cli debit list --pay-date 1151228 >"$WORK/list" || fail "list"
[ "$(grep -o '"APDSTAT":"11"' "$WORK/list" | wc -l)" -eq 20 ] || fail "not every copy sent"
[ "$(grep -o '"APDTRNNO":"[0-9A-Z]*"' "$WORK/list" | sort -u | wc -l)" -eq 20 ] \
  || fail "duplicate transaction numbers"

# An installation of files moved to the server: the files stay, the numbers go on.
files="$WORK/files"
fcli() { "$DUVO_CLI" --home "$files" --user admin --company 01 "$@"; }
"$DUVO_CLI" --home "$files" init --demo >/dev/null || fail "init"
fcli debit upload --pay-date 115/12/14 --out "$WORK/f1.txt" >/dev/null || fail "upload on files"
cp "$files/Data01.db" "$WORK/Data01.before"
cp "$files/Public.db" "$WORK/Public.before"
"$DUVO_CLI" --home "$files" migrate-to-server "$(url_of $db2)" >"$WORK/moved" 2>"$WORK/err" \
  || fail "migrate: $(cat "$WORK/err")"
grep -q '"table": "ACMPAY"' "$WORK/moved" || fail "$(cat "$WORK/moved")"
python3 - "$WORK/moved" <<'PY' || fail "row counts differ"
import json, sys
tables = json.load(open(sys.argv[1]))["tables"]
assert tables and all(t["file_rows"] == t["server_rows"] for t in tables)
assert any(t["table"] == "ACMPAY" and t["database"] == "Data01.db" and t["file_rows"] > 0 for t in tables)
PY
cmp -s "$files/Data01.db" "$WORK/Data01.before" || fail "company file changed by the move"
cmp -s "$files/Public.db" "$WORK/Public.before" || fail "shared file changed by the move"
[ -e "$files/RIVIZADAZ.INI.files" ] || fail "the configuration of the files is not kept"
"$DUVO_CLI" --home "$files" info | grep -q '"engine": "postgresql"' || fail "still on files"
"$DUVO_CLI" --home "$files" migrate-to-server "$(url_of $db2)" >/dev/null 2>&1 \
  && fail "moved twice"
fcli debit copy --copy-date 1151211 --batch 2026121401 --pay-date 1151228 --due-date 1151231 \
  >/dev/null || fail "copy on the server"
fcli debit upload --pay-date 1151228 --out "$WORK/f2.txt" >"$WORK/out" 2>"$WORK/err" \
  || fail "upload after the move: $(cat "$WORK/err")"
fcli debit list --pay-date 1151228 >"$WORK/list" || fail "list"
# The record numbers of the day went on after the five of the demo.
grep -q '"APDSEQ":"202612110006"' "$WORK/list" || fail "record numbers started again: $(cat "$WORK/list")"
echo ok
