#!/usr/bin/env bash
# Back up the demo installation, damage it, and restore it from the command line: the archives
# are encrypted and checked, a damaged archive is refused with nothing changed, and a restore cut
# off in the middle of its swap is ended by the next start.
source "$(dirname "$0")/lib.sh"
home="$WORK/home"
bak="$WORK/BAK"
mkdir -p "$bak"
export DUVO_TODAY=20261211 DUVO_PASSWORD='Admin123'
cli() { "$DUVO_CLI" --home "$home" --user admin "$@"; }
# The debit records waiting for the demo's next business day.
records() { cli --company 01 debit list --pay-date 1151214 2>/dev/null | grep -o '"APDSEQ"' | wc -l; }
"$DUVO_CLI" --home "$home" init --demo >/dev/null || fail "init"

# The installation under a database password, so that every archive is encrypted.
DUVO_NEW_DB_PASSWORD='e2e-key' cli db-password >"$WORK/out" 2>"$WORK/err" \
  || fail "db-password: $(cat "$WORK/err")"
cmp -s <(head -c 16 "$home/Data01.db") <(printf 'SQLite format 3\0') \
  && fail "Data01.db still in the clear"

cli backup --to "$bak" >"$WORK/backup.json" 2>"$WORK/err" || fail "backup: $(cat "$WORK/err")"
grep -q '"name": "Public20261211.001"' "$WORK/backup.json" || fail "$(cat "$WORK/backup.json")"
grep -q '"name": "Data0120261211.001"' "$WORK/backup.json" || fail "$(cat "$WORK/backup.json")"
grep -q '"encrypted": false' "$WORK/backup.json" && fail "an archive is not encrypted"
[ -f "$home/Backup.ini" ] || fail "Backup.ini not written"
for segment in "$bak"/*; do
  grep -q "$(sha256sum "$segment" | cut -c1-64)" "$WORK/backup.json" \
    || fail "checksum of $segment not reported"
  # No payer's name or ID in any byte of an archive, whatever the compression made of it.
  if zstd -dc "$segment" 2>/dev/null | grep -aq -e '王小明' -e 'A12345678'; then
    fail "$segment holds a payer in the clear"
  fi
  grep -aq -e '王小明' -e 'A12345678' "$segment" && fail "$segment holds a payer in the clear"
done
cli backup verify "$bak" >"$WORK/out" 2>"$WORK/err" || fail "verify: $(cat "$WORK/err")"
grep -q '"ok": true' "$WORK/out" || fail "$(cat "$WORK/out")"

# The company database damaged beyond opening.
before=$(records)
[ "$before" -gt 0 ] || fail "no demo debit to begin with"
dd if=/dev/urandom of="$home/Data01.db" bs=4096 count=1 conv=notrunc status=none
cli --company 01 debit list --pay-date 1151214 >/dev/null 2>&1 && fail "the damaged database still opens"

# A damaged archive is refused and the installation stays as it is.
cp -r "$bak" "$WORK/bad"
dd if=/dev/urandom of="$WORK/bad/Data0120261211.001" bs=1 seek=2000 count=64 conv=notrunc status=none
cli backup verify "$WORK/bad" >/dev/null 2>"$WORK/err" && fail "verify passed a damaged archive"
grep -q 'Data0120261211' "$WORK/err" || fail "$(cat "$WORK/err")"
cp "$home/Data01.db" "$WORK/damaged.db"
cli restore --from "$WORK/bad" >/dev/null 2>"$WORK/err" && fail "restore took a damaged archive"
cmp -s "$home/Data01.db" "$WORK/damaged.db" || fail "a refused restore changed Data01.db"

# The sound archives bring the data back, still under the installation's password.
cli restore --from "$bak" >"$WORK/out" 2>"$WORK/err" || fail "restore: $(cat "$WORK/err")"
grep -q '"file": "Data01.db"' "$WORK/out" || fail "$(cat "$WORK/out")"
expect_eq "$(records)" "$before" "debits after the restore"
cmp -s <(head -c 16 "$home/Data01.db") <(printf 'SQLite format 3\0') \
  && fail "the restored Data01.db is in the clear"

# A restore killed half way through its swap: the next start ends it and says so.
dd if=/dev/urandom of="$home/Data01.db" bs=4096 count=1 conv=notrunc status=none
status=0
DUVO_FAIL_POINT=restore.moved_aside cli restore --from "$bak" >/dev/null 2>&1 || status=$?
if [ "$status" -eq 99 ]; then
  ls -a "$home" | grep -q '^\.restore-journal$' || fail "no restore journal after the crash"
  cli --company 01 debit list --pay-date 1151214 >/dev/null 2>"$WORK/err" \
    || fail "start after the crash: $(cat "$WORK/err")"
  grep -q '上次的資料庫回存作業中斷，已於啟動時完成回存。' "$WORK/err" || fail "$(cat "$WORK/err")"
  expect_eq "$(records)" "$before" "debits after the ended restore"
  ls -a "$home" | grep -q '^\.restore' && fail "restore leftovers: $(ls -a "$home")"
else
  # A build without the crash points restores in one go.
  expect_eq "$status" 0 "restore exit status"
  expect_eq "$(records)" "$before" "debits after the restore"
fi
echo ok
