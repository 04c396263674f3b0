#!/usr/bin/env bash
# A newcomer's upgrade: make a key, trust it, pack and sign a package that adds a column to every
# company file and replaces the program, apply it to a demo installation. A tampered copy of the
# same package is refused and changes nothing; so is any run while the desktop program is open.
source "$(dirname "$0")/lib.sh"
: "${DUVO_UPGRADE:?DUVO_UPGRADE must point at duvo-upgrade}"
: "${DUVO_DESKTOP:?DUVO_DESKTOP must point at duvo}"
command -v sqlcipher >/dev/null || fail "the sqlcipher shell is missing (scripts/install-deps.sh)"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$WORK/run" USER="duvo-upgrade-e2e-$$"
mkdir -m 700 "$XDG_RUNTIME_DIR"

home="$WORK/home"
programs="$WORK/programs"
"$DUVO_CLI" --home "$home" init --demo >/dev/null || fail "init"
mkdir -p "$programs"
printf 'old program\n' >"$programs/duvo"
chmod 755 "$programs/duvo"

# The key: the secret stays with whoever packs, the public line goes into the installation.
public=$("$DUVO_UPGRADE" keygen --secret "$WORK/bank.secret") || fail "keygen"
expect_eq "$(stat -c %a "$WORK/bank.secret")" "600" "secret key file mode"
expect_eq "$(wc -l <<<"$public")" "1" "public key is one line"
printf '[UPGRADEPUBKEYS] = %s\r\n' "$public" >>"$home/RIVIZADAZ.INI"

# The package: version 1.0, one script for version 1, the new program.
src="$WORK/package"
mkdir -p "$src/Update/1"
printf '1.0\r\n' >"$src/Version.txt"
printf '// a new column in every company file\r\n[Data]\r\nALTER TABLE CTBASE ADD COLUMN CTUPGRADED TEXT\r\n' \
  >"$src/Update/1/Upgrade.TXT"
printf 'new program\n' >"$src/Update/1/duvo"
chmod 755 "$src/Update/1/duvo"
"$DUVO_UPGRADE" pack --from "$src" --key "$WORK/bank.secret" --out "$WORK/duvo-1.0.tar.gz" \
  >"$WORK/pack.out" || fail "pack: $(cat "$WORK/pack.out")"
[ -s "$WORK/duvo-1.0.tar.gz.sig" ] || fail "no signature was written"

# What an upgrade may change, to compare after the runs that must change nothing.
snapshot() {
  (cd "$home" && find . -type f | sort | xargs sha256sum)
  (cd "$programs" && find . -path ./Purge -prune -o -type f -print | sort | xargs sha256sum)
}
snapshot >"$WORK/before"

# A tampered copy: one byte changed in the middle, the signature copied as it was.
cp "$WORK/duvo-1.0.tar.gz" "$WORK/tampered.tar.gz"
cp "$WORK/duvo-1.0.tar.gz.sig" "$WORK/tampered.tar.gz.sig"
offset=$(($(stat -c %s "$WORK/tampered.tar.gz") / 2))
byte=$(od -An -tu1 -j "$offset" -N1 "$WORK/tampered.tar.gz" | tr -d ' ')
printf "\\x$(printf %02x $(((byte + 1) % 256)))" |
  dd of="$WORK/tampered.tar.gz" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$WORK/duvo-1.0.tar.gz" "$WORK/tampered.tar.gz" && fail "the copy was not changed"
set +e
"$DUVO_UPGRADE" --home "$home" --programs "$programs" --package "$WORK/tampered.tar.gz" \
  >"$WORK/tampered.out" 2>"$WORK/tampered.err"
rc=$?
set -e
expect_eq "$rc" "1" "exit code of a tampered package"
grep -q "簽章不符" "$WORK/tampered.err" || fail "no refusal message: $(cat "$WORK/tampered.err")"
snapshot >"$WORK/after"
diff "$WORK/before" "$WORK/after" >/dev/null || fail "a refused package changed the installation"

# While the desktop program runs, nothing is done.
"$DUVO_DESKTOP" --home "$home" >"$WORK/desktop.log" 2>&1 &
desktop=$!
trap 'kill $desktop 2>/dev/null || true; rm -rf "$WORK"' EXIT
for _ in $(seq 1 100); do
  [ -e "$XDG_RUNTIME_DIR/duvo-$USER.lock" ] && break
  sleep 0.1
done
[ -e "$XDG_RUNTIME_DIR/duvo-$USER.lock" ] || fail "the desktop program did not start"
sleep 0.5
# The desktop program's own start-up writes to the installation: compare from here.
snapshot >"$WORK/running-before"
set +e
"$DUVO_UPGRADE" --home "$home" --programs "$programs" --package "$WORK/duvo-1.0.tar.gz" \
  >/dev/null 2>"$WORK/running.err"
rc=$?
set -e
expect_eq "$rc" "1" "exit code while the desktop program runs"
grep -q "請先將 DUVO 關閉後再執行更新！" "$WORK/running.err" || fail "no close-first message"
snapshot >"$WORK/after"
diff "$WORK/running-before" "$WORK/after" >/dev/null || fail "the refused run changed the installation"
kill "$desktop"
wait "$desktop" 2>/dev/null || true

# The real package.
"$DUVO_UPGRADE" --home "$home" --programs "$programs" --package "$WORK/duvo-1.0.tar.gz" \
  >"$WORK/run.out" 2>"$WORK/run.err" || fail "upgrade failed: $(cat "$WORK/run.out" "$WORK/run.err")"
for db in Data.db Data01.db; do
  cols=$(echo "PRAGMA table_info(CTBASE);" | sqlcipher "$home/$db" | cut -d'|' -f2)
  grep -qx CTUPGRADED <<<"$cols" || fail "$db did not get the new column"
done
expect_eq "$(cat "$programs/duvo")" "new program" "the replaced program"
backups=("$programs"/Purge/ExeBK/duvo_*)
expect_eq "${#backups[@]}" "1" "one backup of the old program"
expect_eq "$(cat "${backups[0]}")" "old program" "the kept old program"
grep -q '^\[Version\] = 1.0' "$home/RIVIZADAZ.INI" || fail "[Version] was not written"
grep -q "升級成功！" "$WORK/run.out" || fail "the log was not printed"
cmp -s "$WORK/run.out" "$programs/Purge/Error.txt" || fail "Error.txt differs from the printed log"

# The same package again: every database recorded that it took version 1 of 1.0 and is left alone.
"$DUVO_UPGRADE" --home "$home" --programs "$programs" --package "$WORK/duvo-1.0.tar.gz" \
  >"$WORK/again.out" 2>"$WORK/again.err" || fail "second run failed: $(cat "$WORK/again.out" "$WORK/again.err")"
expect_eq "$(grep -c "已於先前的升級完成本版，略過。" "$WORK/again.out")" "2" "databases skipped on the second run"
echo ok
