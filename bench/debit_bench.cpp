// A timed driver for the debit upload and the result import over one debit date with many
// waiting records (default 1,000,000; the first argument changes it). Each is timed against a
// bare loop that does the least work of the same kind on an encrypted file generated alike, and
// the ratio is printed with the peak memory. Figures are for reading, never asserted.
// DUVO_BENCH_CACHE_KB sets the data connection's page cache, to see what a larger one buys.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/clock.h"
#include "core/db/migrations.h"
#include "debit/bank_file.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using duvo::db::Connection;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void Generate(Connection& data, long n) {
  duvo::db::Transaction tx(data, duvo::db::TxMode::kImmediate);
  data.Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1')");
  for (long i = 0; i < n; ++i) {
    char seq[16], customer[16];
    std::snprintf(seq, sizeof seq, "2026121%05ld", i);  // unique, ascending
    std::snprintf(customer, sizeof customer, "A%09ld", i);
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
    data.Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G1', ?, 1)",
                 {std::string(customer)});
  }
  tx.Commit();
}

// The least an upload can do: read the rows in key order, number them, write the lines.
double BareUpload(Connection& data, const std::filesystem::path& path) {
  const auto start = Clock::now();
  std::ofstream out(path, std::ios::binary);
  duvo::db::Transaction tx(data, duvo::db::TxMode::kImmediate);
  long n = 0;
  data.QueryEach(
      "SELECT * FROM ACMPAY WHERE APDPAYDATE = '20261214' AND APDSTAT = '99' ORDER BY APDSEQ", {},
      [&](const duvo::db::Row& r) {
        char trn[24];
        std::snprintf(trn, sizeof trn, "1A00000101%06ld", ++n);
        data.Execute("UPDATE ACMPAY SET APDSTAT = '11', APDTRNNO = ? WHERE APDSEQ = ?",
                     {std::string(trn), r.Text("APDSEQ")});
        std::string line = "2" + std::string(trn) + r.Text("APDCTID");
        line.resize(200, '0');
        out << line << "\r\n";
        return true;
      });
  tx.Commit();
  return Seconds(start);
}

// The least a result import can do: read each line and update the matching row.
double BareImport(Connection& data, const std::filesystem::path& path) {
  const auto start = Clock::now();
  std::ifstream in(path, std::ios::binary);
  duvo::db::Transaction tx(data, duvo::db::TxMode::kImmediate);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '2') continue;
    data.Execute("UPDATE ACMPAY SET APDSTAT = '00', APDRSCODE = ? WHERE APDTRNNO = ?",
                 {line.substr(141, 4), line.substr(1, 16)});
  }
  tx.Commit();
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  duvo::testing::TempDir dir;
  const duvo::db::MigrationContext context{"20261211"};
  // The bare loops and the program each get their own freshly generated file, so neither runs on
  // pages the other has already reshaped.
  auto open_data = [&](const char* name) {
    auto db =
        duvo::db::OpenDatabase(duvo::db::DbKind::kData, dir / name, "bench-key", context, true);
    if (const char* cache = std::getenv("DUVO_BENCH_CACHE_KB")) {
      db->Execute("PRAGMA cache_size = -" + std::to_string(std::atol(cache)));
    }
    return db;
  };
  auto bare = open_data("Bare.db");
  auto data = open_data("Data01.db");
  auto pub = duvo::db::OpenDatabase(duvo::db::DbKind::kPublic, dir / "Public.db", "bench-key",
                                    context, true);
  auto start = Clock::now();
  Generate(*data, n);
  std::cout << "generated " << n << " waiting records in " << Seconds(start) << " s\n";
  Generate(*bare, n);

  const double bare_upload = BareUpload(*bare, dir / "bare.txt");

  const duvo::FixedClock clock(duvo::Date{2026, 12, 11}, 10, 0);
  start = Clock::now();
  std::vector<std::string> seqs;
  std::string transfer_type;
  duvo::debit::ListUploadRows(*data, {"20261214", "", "", "", ""}, "20261211",
                              [&](const duvo::debit::UploadRow& row) {
                                transfer_type = row.transfer_type;
                                if (row.problems.empty()) seqs.push_back(row.seq);
                                return true;
                              });
  const double listing = Seconds(start);
  const duvo::debit::UploadResult up =
      duvo::debit::WriteNewUpload(*data, {"83120451", "1A000001"}, "20261214", transfer_type,
                                  std::move(seqs), false, dir / "up.txt", "BENCH", clock);
  const double upload = Seconds(start);
  std::cout << "upload: " << up.records << " records in " << upload << " s; bare loop "
            << bare_upload << " s; ratio " << upload / bare_upload << " (listing " << listing
            << " s)\n";

  // The bank's answer to the file just written.
  {
    std::ifstream in(dir / "up.txt", std::ios::binary);
    std::ofstream out(dir / "result.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line[0] == '1') line[43] = '2';
      if (line[0] == '2')
        line.replace(129, 24,
                     "00BANK0000010000"
                     "20261214");
      if (line[0] == '3') line[121] = '2';
      out << line << "\r\n";
    }
  }
  const double bare_import = BareImport(*bare, dir / "result.txt");
  start = Clock::now();
  const duvo::debit::ResultImport imported =
      duvo::debit::ImportBankResult(*pub, *data, dir / "result.txt", nullptr);
  const double import = Seconds(start);
  std::cout << "result import: " << imported.lines << " lines (" << imported.successes
            << " successes) in " << import << " s; bare loop " << bare_import << " s; ratio "
            << import / bare_import << "\n";
  std::cout << "peak memory " << PeakMegabytes() << " MB\n";
  return 0;
}
