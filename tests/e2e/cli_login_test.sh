#!/usr/bin/env bash
# duvo-cli logs in like the login window: wrong passwords count towards the lock-out, a default
# password must be changed with "passwd" first, and the rights decide what the user may do.
source "$(dirname "$0")/lib.sh"
home="$WORK/home"
DUVO_TODAY=20261211 "$DUVO_CLI" --home "$home" init --demo >/dev/null || fail "init"

# The administrator still has the default password: refused until it is changed.
if DUVO_PASSWORD=582716 "$DUVO_CLI" --home "$home" --user admin whoami >"$WORK/out" 2>"$WORK/err"; then
  fail "default password accepted"
fi
grep -q "請重新設定登入密碼!" "$WORK/err" || fail "no change notice: $(cat "$WORK/err")"
DUVO_PASSWORD=582716 DUVO_NEW_PASSWORD=582716 "$DUVO_CLI" --home "$home" --user admin passwd \
  >"$WORK/out" 2>"$WORK/err" && fail "default password accepted as new one"
grep -q "系統預設密碼，不得使用!!" "$WORK/err" || fail "$(cat "$WORK/err")"
DUVO_PASSWORD=582716 DUVO_NEW_PASSWORD='Fresh2026' "$DUVO_CLI" --home "$home" --user admin passwd \
  >"$WORK/out" 2>"$WORK/err" || fail "passwd: $(cat "$WORK/err")"
grep -q "密碼設定已完成!!" "$WORK/out" || fail "$(cat "$WORK/out")"

DUVO_PASSWORD='Fresh2026' "$DUVO_CLI" --home "$home" --user admin whoami >"$WORK/out" \
  || fail "login after the change"
grep -q '"company": "01"' "$WORK/out" || fail "company not chosen: $(cat "$WORK/out")"
grep -q '"S1B"' "$WORK/out" || fail "administrator items missing: $(cat "$WORK/out")"

# Reports go to PDF from the command line, with the right of their menu item.
DUVO_PASSWORD='Fresh2026' "$DUVO_CLI" --home "$home" --user admin report users --pdf "$WORK/users.pdf" \
  >"$WORK/out" 2>"$WORK/err" || fail "report: $(cat "$WORK/err")"
grep -q "ADMIN" <<<"$(pdftotext "$WORK/users.pdf" -)" || fail "the PDF lacks the user"
grep -q '"rows":1' "$WORK/out" || fail "$(cat "$WORK/out")"

# A service login is off until an administrator configures it; its password is kept hashed.
DUVO_PASSWORD=abcde "$DUVO_CLI" --home "$home" --user BRSVC whoami >/dev/null 2>&1 \
  && fail "unconfigured service login accepted"
DUVO_PASSWORD='Fresh2026' DUVO_SERVICE_PASSWORD=abcde "$DUVO_CLI" --home "$home" --user admin \
  service-login --kind branch --id brsvc >/dev/null || fail "service-login"
grep -q abcde "$home/RIVIZADAZ.INI" && fail "service password stored in the clear"
DUVO_PASSWORD=abcde "$DUVO_CLI" --home "$home" --user BRSVC whoami >"$WORK/out" \
  || fail "service login refused"
grep -q '"S2D"' "$WORK/out" || fail "branch service menu: $(cat "$WORK/out")"
grep -q '"MumP"' "$WORK/out" && fail "service login sees the debit menu"

# Wrong passwords lock the user out after five attempts, even for the right one afterwards.
for i in 1 2 3 4 5; do
  DUVO_PASSWORD=wrong "$DUVO_CLI" --home "$home" --user admin whoami >/dev/null 2>"$WORK/err" \
    && fail "wrong password accepted"
done
grep -q "密碼錯誤!請重新輸入" "$WORK/err" || fail "$(cat "$WORK/err")"
DUVO_PASSWORD='Fresh2026' "$DUVO_CLI" --home "$home" --user admin whoami >/dev/null 2>"$WORK/err" \
  && fail "locked-out user logged in"
grep -q "密碼錯誤超過5次，請洽管理人員!" "$WORK/err" || fail "$(cat "$WORK/err")"

# No password and no terminal: a clear refusal, not a hang.
if setsid -w "$DUVO_CLI" --home "$home" --user admin whoami </dev/null >/dev/null 2>"$WORK/err"; then
  fail "logged in without a password"
fi
grep -q "DUVO_PASSWORD" "$WORK/err" || fail "$(cat "$WORK/err")"
echo ok
