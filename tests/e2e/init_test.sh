#!/usr/bin/env bash
# duvo-cli init creates an installation whose files any SQLite tool can read (or, with a
# database password, only with that key), and refuses a folder that already holds one.
source "$(dirname "$0")/lib.sh"
command -v sqlcipher >/dev/null || fail "the sqlcipher shell is missing (scripts/install-deps.sh)"

home="$WORK/plain"
DUVO_TODAY=20261211 DUVO_PASSWORD=secret "$DUVO_CLI" --home "$home" init --demo >"$WORK/out" \
  || fail "init failed: $(cat "$WORK/out")"
for f in RIVIZADAZ.INI Public.db Data.db Data01.db Work.db BMP TxtTns; do
  [ -e "$home/$f" ] || fail "$f was not created"
done

tables=$(echo ".tables" | sqlcipher "$home/Public.db")
for t in UserInfo URight URPassword Company BANKID ACMPAYTYPE ACMPAYCODE BUSSINESSCODE Holiday \
         Remark DUVOERRCODE TnsDef TnsFmt TnsTemp TxtXlsDef XMLDef PostalCode PHRASE PrnFmt \
         PrnTemp ckFmt CkTemp TAXFMT FRRate; do
  grep -qw "$t" <<<"$tables" || fail "Public.db lacks $t"
done
for db in Data.db Data01.db; do
  tables=$(echo ".tables" | sqlcipher "$home/$db")
  for t in CTBASE ACSF ACMPAY ACMPATCHNO GRPDefine GRPKEYSET CTGRP CTGRPDETAIL KEYSET ACCOUNT \
           SEQNO OPLOG; do
    grep -qw "$t" <<<"$tables" || fail "$db lacks $t"
  done
done
tables=$(echo ".tables" | sqlcipher "$home/Work.db")
for t in WkAcmPay WkAcmSet WKACSF WKCTGRP Wkct WKAP WKPRND WKTnsFmtS WKTnsFmtD WKUser WKReport \
         WKPRNFMT; do
  grep -qw "$t" <<<"$tables" || fail "Work.db lacks $t"
done
cols=$(echo "PRAGMA table_info(ACMPAY);" | sqlcipher "$home/Data01.db" | cut -d'|' -f2 | tr '\n' ' ')
for c in APDSEQ APDPAYDATE APDCASH APDTRNNO APDFEE1 APDFEE5 APDSTAT; do
  grep -q " $c " <<<" $cols " || fail "ACMPAY lacks $c"
done
expect_eq "$(echo "SELECT COUNT(*) FROM CTBASE;" | sqlcipher "$home/Data01.db")" "12" "demo payers"
expect_eq "$(echo "SELECT MIN(APDSEQ) FROM ACMPAY;" | sqlcipher "$home/Data01.db")" "202612110001" \
  "first debit record number"
# The administrator's password is stored as a hash only.
hash=$(echo "SELECT UPASSWORD FROM UserInfo WHERE UID='ADMIN';" | sqlcipher "$home/Public.db")
case "$hash" in \$argon2id\$*) ;; *) fail "password not hashed: $hash" ;; esac

# A second init on the same folder is refused and changes nothing.
before=$(sha256sum "$home/Public.db")
if "$DUVO_CLI" --home "$home" init >"$WORK/out" 2>"$WORK/err"; then fail "second init accepted"; fi
grep -q "已有安裝資料" "$WORK/err" || fail "no clear message: $(cat "$WORK/err")"
expect_eq "$(sha256sum "$home/Public.db")" "$before" "Public.db after a refused init"

# With a database password the files open only with that key, and start-up finds it through the
# configuration file.
enc="$WORK/enc"
"$DUVO_CLI" --home "$enc" init --admin-password pw --db-password 'K3y!' --demo >/dev/null \
  || fail "encrypted init failed"
if echo "SELECT COUNT(*) FROM CTBASE;" | sqlcipher "$enc/Data01.db" >/dev/null 2>&1; then
  fail "encrypted file opened without its key"
fi
n=$(printf "PRAGMA key = 'K3y!';\nSELECT COUNT(*) FROM CTBASE;\n" | sqlcipher "$enc/Data01.db")
expect_eq "$n" "12" "payers through the key"
grep -q 'K3y!' "$enc/RIVIZADAZ.INI" && fail "database password stored in the clear"
"$DUVO_CLI" --home "$enc" info >"$WORK/info" || fail "info could not start the installation"
grep -q '"installed": true' "$WORK/info" || fail "info: $(cat "$WORK/info")"
grep -q '澄心社區管理委員會' "$WORK/info" || fail "info lists no company: $(cat "$WORK/info")"

# Whatever the umask, the databases and the configuration are the owner's alone; with a group of
# clerks named, that group may read them too.
for f in RIVIZADAZ.INI Public.db Data.db Data01.db Work.db; do
  expect_eq "$(stat -c %a "$enc/$f")" "600" "mode of $f"
done
group=$(id -gn)
(umask 022 && "$DUVO_CLI" --home "$WORK/grp" init --admin-password pw --file-group "$group" \
  >/dev/null) || fail "init with a file group failed"
for f in RIVIZADAZ.INI Public.db Data.db Work.db; do
  expect_eq "$(stat -c '%a %G' "$WORK/grp/$f")" "640 $group" "mode and group of $f"
done
grep -q "^\[FILEGROUP\]" "$WORK/grp/RIVIZADAZ.INI" || fail "the group is not kept in the configuration"
echo ok
