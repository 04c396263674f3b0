#!/usr/bin/env bash
# The company's own layouts from the command line on the demo company: a CSV layout for
# customers and one for debits, 1,000 customers and their debits imported from the company's
# files, the debits exported again, and the bank's answers imported in the company's own result
# layout.
source "$(dirname "$0")/lib.sh"
home="$WORK/home"
export DUVO_TODAY=20261211 DUVO_PASSWORD='Admin123'
cli() { "$DUVO_CLI" --home "$home" --user admin --company 01 "$@"; }
"$DUVO_CLI" --home "$home" init --demo >/dev/null || fail "init"
# The value of a key in one JSON object on a line (text or number).
field() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p"; }
# One object of a JSON array per line.
rows() { sed 's/^\[//; s/\]$//; s/},{/}\n{/g'; }

# --- the layouts --------------------------------------------------------------------------
cat >"$WORK/customers.json" <<'JSON'
{"file_type": "text", "layout": "delimited", "separator": ",", "qualifier": "\"", "header": true,
 "columns": [{"name": "客戶編號"}, {"name": "姓名"}, {"name": "身分證"}, {"name": "銀行"},
             {"name": "分行"}, {"name": "帳號"}, {"name": "地址"}],
 "bindings": [{"field": "WKCTID", "column": "客戶編號"}, {"field": "WKCTNAME", "column": "姓名"},
              {"field": "WKCTIDNO", "column": "身分證"}, {"field": "WKBANKID1", "column": "銀行"},
              {"field": "WKBANKID2", "column": "分行"}, {"field": "WKACNO", "column": "帳號"},
              {"field": "WKADDRMAIL", "column": "地址"}]}
JSON
cat >"$WORK/debits.json" <<'JSON'
{"file_type": "text", "layout": "delimited", "separator": ",", "qualifier": "\"", "header": true,
 "date_format": 1, "date_separator": "/",
 "columns": [{"name": "cust"}, {"name": "bank"}, {"name": "branch"}, {"name": "account"},
             {"name": "id"}, {"name": "amount"}, {"name": "paid"}, {"name": "due"}, {"name": "bill"}],
 "bindings": [{"field": "WKOTHERNO", "column": "cust"}, {"field": "WKBKIDOUT", "column": "bank"},
              {"field": "WKBRIDOUT", "column": "branch"}, {"field": "WKBKACTOUT", "column": "account"},
              {"field": "WKOTHERSNID", "column": "id"}, {"field": "WKCASH", "column": "amount"},
              {"field": "WKPAYDATE", "column": "paid"}, {"field": "WKDUEDATE", "column": "due"},
              {"field": "WKCROSSNO", "column": "bill"}]}
JSON
cat >"$WORK/results.json" <<'JSON'
{"file_type": "text", "layout": "delimited", "separator": ";", "qualifier": "", "header": true,
 "date_format": 3, "date_separator": "",
 "columns": [{"name": "trn"}, {"name": "amount"}, {"name": "code"}, {"name": "status"},
             {"name": "answer"}, {"name": "day"}],
 "bindings": [{"field": "WKTRNNO", "column": "trn"}, {"field": "WKCASH", "column": "amount"},
              {"field": "WKPAYCODE", "column": "code"}, {"field": "WKSTAT", "column": "status"},
              {"field": "WKRSCODE", "column": "answer"}, {"field": "WKRSPAYDATE", "column": "day"}]}
JSON
for pair in CTDefIn:customers NRDefIn:debits NRDefOut:debits RRDefIn:results; do
  cli formats set "${pair%%:*}" "$WORK/${pair##*:}.json" >"$WORK/out" 2>"$WORK/err" \
    || fail "formats set $pair: $(cat "$WORK/err")"
done
# A layout kept in a file comes back the same.
cli formats show NRDefIn >"$WORK/shown.json" || fail "formats show"
cli formats set NRDefIn "$WORK/shown.json" >/dev/null || fail "formats set of a shown layout"
cli formats show NRDefIn | cmp -s - "$WORK/shown.json" || fail "layout changed on the way round"

# --- 1,000 customers ----------------------------------------------------------------------
# Personal ID numbers with their check digit (A = 10), accounts of another bank's branch.
awk 'BEGIN {
  ORS = "\r\n"
  print "客戶編號,姓名,身分證,銀行,分行,帳號,地址"
  for (i = 1; i <= 1000; i++) {
    body = sprintf("1%07d", 3000000 + i)
    sum = 1
    for (k = 1; k <= 8; k++) sum += substr(body, k, 1) * (9 - k)
    id = "A" body ((10 - sum % 10) % 10)
    printf "E%09d,\"客戶%d號\",%s,011,0015,3%010d,\"台北市中正區重慶南路一段%d號\"\r\n", i, i, id, i, i
  }
}' | iconv -f UTF-8 -t BIG5 >"$WORK/customers.csv" || fail "customer file"
cli customers import "$WORK/customers.csv" >"$WORK/out" 2>"$WORK/err" \
  || fail "customers import: $(cat "$WORK/err")"
expect_eq "$(cat "$WORK/out")" '{"records":1000,"imported":1000,"skipped":0,"rejected":[]}' \
  "customers import"
# The same file again: every customer is a duplicate, skipped.
cli customers import "$WORK/customers.csv" --on-duplicate skip >"$WORK/out" 2>"$WORK/err" \
  || fail "customers import again: $(cat "$WORK/err")"
expect_eq "$(cat "$WORK/out")" '{"records":1000,"imported":0,"skipped":1000,"rejected":[]}' \
  "customers import again"

# --- their debits, with five for the demo's verified payers -------------------------------
# The demo's verified management-fee payers are the customers of its waiting debits.
cli debit list --pay-date 1151214 | rows >"$WORK/demo" || fail "list"
[ "$(wc -l <"$WORK/demo")" -eq 5 ] || fail "five demo debits expected"
{
  printf 'cust,bank,branch,account,id,amount,paid,due,bill\r\n'
  awk -F, 'BEGIN { OFS = "," } NR > 1 { print $1, $4, $5, $6, $3, 98 + NR, "2026/12/16", "2026/12/23", sprintf("B%07d", NR - 1) }' \
    "$WORK/customers.csv" | iconv -f BIG5 -t UTF-8 | tr -d '\r' | sed 's/$/\r/'
  while read -r row; do
    bank_branch=$(field APDBKBROUT <<<"$row")
    printf '%s,%s,%s,%s,%s,%s,2026/12/16,2026/12/23,%s\r\n' "$(field APDCTID <<<"$row")" \
      "${bank_branch:0:3}" "${bank_branch:3}" "$(field APDBKACTOUT <<<"$row")" \
      "$(field APDOTHERSNID <<<"$row")" "$(field APDCASH <<<"$row")" "$(field APDCROSSNO <<<"$row")"
  done <"$WORK/demo"
} | iconv -f UTF-8 -t BIG5 >"$WORK/debits.csv" || fail "debit file"
[ "$(wc -l <"$WORK/debits.csv")" -eq 1006 ] || fail "header and 1,005 debits expected"
cli debit import "$WORK/debits.csv" --group G01 --pay-date 1151216 --due-date 1151223 \
  >"$WORK/out" 2>"$WORK/err" || fail "debit import: $(cat "$WORK/err")"
grep -q '^{"records":1005,"imported":1005,"skipped":0,"amount":[0-9]*,"rejected":\[\]}$' "$WORK/out" \
  || fail "debit import: $(cat "$WORK/out")"
cli debit list --pay-date 1151216 | rows >"$WORK/listed"
[ "$(wc -l <"$WORK/listed")" -eq 1005 ] || fail "1,005 debits on the 16th expected"

# --- out again, read back -----------------------------------------------------------------
cli debit export --out "$WORK/OUT.TXT" --pay-date 1151216 --group G01 >"$WORK/out" 2>"$WORK/err" \
  || fail "debit export: $(cat "$WORK/err")"
grep -q '"records":1005,' "$WORK/out" || fail "debit export: $(cat "$WORK/out")"
[ "$(wc -l <"$WORK/OUT.TXT")" -eq 1006 ] || fail "header and 1,005 lines expected"
first=$(sed -n 2p "$WORK/OUT.TXT" | iconv -f BIG5 -t UTF-8 | tr -d '\r')
expect_eq "$first" '"E000000001","0110015","0015","30000000001","A130000019",100,"2026/12/16","2026/12/23","B0000001"' \
  "first exported debit"
# The exported file is a file the import reads: the same debits once more under G02.
cli debit import "$WORK/OUT.TXT" --group G02 --pay-date 1151217 --due-date 1151224 \
  >"$WORK/out" 2>"$WORK/err" || fail "import of the export: $(cat "$WORK/err")"
grep -q '^{"records":1005,"imported":1005,' "$WORK/out" || fail "import of the export: $(cat "$WORK/out")"

# --- the bank file and the company's answer -------------------------------------------------
# Only the verified payers go to the bank; the new customers wait for their authorization.
cli debit upload --pay-date 1151216 --out "$WORK/up.txt" >"$WORK/out" 2>"$WORK/err" \
  || fail "upload: $(cat "$WORK/err")"
grep -q '"records":5' "$WORK/out" || fail "upload: $(cat "$WORK/out")"
[ "$(grep -c '用戶資料未核印' "$WORK/err")" -eq 1000 ] || fail "1,000 unverified debits expected"
# The answer in the company's layout: the first debit refused ("4001"), the others paid.
cli debit list --pay-date 1151216 | rows | grep '"APDSTAT":"11"' >"$WORK/sent"
[ "$(wc -l <"$WORK/sent")" -eq 5 ] || fail "five debits sent expected"
{
  echo "trn;amount;code;status;answer;day"
  n=0
  while read -r row; do
    n=$((n + 1))
    answer=0000
    [ $n -eq 1 ] && answer=4001
    echo "$(field APDTRNNO <<<"$row");$(field APDCASH <<<"$row");$(field APDPAYCODE <<<"$row");00;$answer;1151216"
  done <"$WORK/sent"
} | sed 's/$/\r/' >"$WORK/answer.txt"
cli debit import-result "$WORK/answer.txt" --format custom --pay-date 1151216 \
  >"$WORK/out" 2>"$WORK/err" || fail "import-result: $(cat "$WORK/err")"
# Every line finds its debit; the refused one carries the bank's reason.
grep -q '"lines":5,"successes":5,"failures":0' "$WORK/out" || fail "import-result: $(cat "$WORK/out")"
[ "$(grep -o '"message":"扣款成功"' "$WORK/out" | wc -l)" -eq 4 ] || fail "$(cat "$WORK/out")"
grep -q '"message":"存款不足"' "$WORK/out" || fail "$(cat "$WORK/out")"
cli debit list --pay-date 1151216 | rows >"$WORK/after"
[ "$(grep '"APDSTAT":"00"' "$WORK/after" | grep -c '"APDRSCODE":"0000"')" -eq 4 ] \
  || fail "four paid debits expected"
[ "$(grep -c '"APDRSCODE":"4001"' "$WORK/after")" -eq 1 ] || fail "one refused debit expected"
echo "ok"
