/*
 * Fills a database with debit records for the benchmarks and fakes the bank's answer to an upload
 * file. GenerateWaitingDebits writes n ACMPAY rows of status '99' for pay date 20261214 inside one
 * immediate transaction. With verified_members it also writes group G1's key and one CTGRPDETAIL
 * row per customer. WriteBankAnswer copies an upload file line by line, overwrites fixed positions
 * by record type and ends each line with CRLF. Seconds measures time on the steady clock shared
 * through the header.
 */
#include "bench_data.h"

#include <cstdio>
#include <fstream>

namespace duvo::bench {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void GenerateWaitingDebits(db::Connection& data, long n, const DebitRows& rows) {
  // Immediate mode takes the write lock before the first insert, and the single Commit at the end
  // makes all n rows land together.
  db::Transaction tx(data, db::TxMode::kImmediate);
  // The count check writes G1's key only when it is missing, so a database that already has it
  // gets no second row.
  if (rows.verified_members &&
      data.Scalar("SELECT COUNT(*) FROM GRPKEYSET WHERE GRPCODE = 'G1'").AsInt() == 0) {
    data.Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1')");
  }
  for (long i = 0; i < n; ++i) {
    char seq[32], customer[32];
    // With prefix "2026121", row 42 gets record number "202612100042" and customer "A000000042".
    std::snprintf(seq, sizeof seq, "%s%05ld", rows.seq_prefix.c_str(), i);
    std::snprintf(customer, sizeof customer, "%c%09ld", rows.customer_letter, i);
    // The amount cycles as 100 + i % 5000, from 100 to 5099. The customer number is bound twice,
    // as APDCTID and as APDCROSSNO.
    data.Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, APDOTHERSNID, APDCASH, APDCROSSNO, APDDUEDATE, "
        "APDCANDUE, APDREMARK, APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, APDBKACTIN, "
        "APDCOMEFROM, APDAUTH, APDTIME1, APDMODIFIER, APDTIME2, APDSTAT) VALUES (?, '1A000001', "
        "'20261211', '20261214', ?, '客戶', '0990012', '00110000010', '客戶', 'A123456789', ?, ?, "
        "'20261221', 0, '', 'G1', '520', '10001', '0001', '0990012', '00110000036', '人工登錄', "
        "'CLERK', '2026/12/11 09:00:00', 'CLERK', '2026/12/11 09:00:00', '99')",
        {std::string(seq), std::string(customer), static_cast<long long>(100 + i % 5000),
         std::string(customer)});
    if (rows.verified_members) {
      data.Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G1', ?, 1)",
                   {std::string(customer)});
    }
  }
  tx.Commit();
}

void WriteBankAnswer(const std::filesystem::path& upload, const std::filesystem::path& answer) {
  std::ifstream in(upload, std::ios::binary);
  std::ofstream out(answer, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // A trailing CR is stripped so CRLF input reads like LF input; every line is written back with
    // CRLF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Only the first character selects the edit: '1' and '3' lines get one character set to '2',
    // and '2' lines get 24 characters from offset 129 replaced by a fixed text.
    if (line[0] == '1') line[43] = '2';
    if (line[0] == '2') line.replace(129, 24, "00BANK000001000020261214");
    if (line[0] == '3') line[121] = '2';
    out << line << "\r\n";
  }
}

}  // namespace duvo::bench
