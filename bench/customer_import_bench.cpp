// A timed driver for the customer import from the company's own CSV layout: a file of many
// customers (default 100,000; the first argument changes it) is read and checked into the
// scratch list, then written into an empty company database, each customer in its own
// transaction. The time of each step and the peak memory are printed. Figures are for reading,
// never asserted.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/clock.h"
#include "core/db/migrations.h"
#include "exchange/company_format.h"
#include "masterdata/customer_import.h"
#include "shared/big5_codec.h"
#include "support/temp_dir.h"

namespace {

using Steady = std::chrono::steady_clock;

double Seconds(Steady::time_point since) {
  return std::chrono::duration<double>(Steady::now() - since).count();
}

// On Linux ru_maxrss is in kilobytes, so this gives megabytes. The peak covers the whole process,
// including writing the CSV.
long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Builds a customer-import layout whose file has a header line. Each system field is paired with
// the CSV header name that main writes, in the same order.
duvo::exchange::CompanyFormat CsvLayout() {
  using duvo::exchange::SystemField;
  duvo::exchange::CompanyFormat f;
  f.type_name = duvo::exchange::kCustomerIn;
  f.header = true;
  const std::vector<std::pair<SystemField, std::string>> fields = {
      {{"WKCTID", "用戶編號", 20, "Char", true}, "no"},
      {{"WKCTNAME", "客戶名稱", 80, "Char", false}, "name"},
      {{"WKCTIDNO", "統編/身分字號", 12, "Char", true}, "id"},
      {{"WKBANKID1", "轉出行總行碼", 3, "BKID", true}, "bank"},
      {{"WKBANKID2", "轉出行分行碼", 4, "BRID", true}, "branch"},
      {{"WKACNO", "轉出帳號", 16, "Char", true}, "account"},
      {{"WKRMNAME", "轉出戶名", 80, "Char", false}, "acname"},
      {{"WKADDRMAIL", "帳戶地址", 80, "Char", false}, "address"},
  };
  for (const auto& [system, column] : fields) {
    f.fields.push_back({system, column});
    // Each header name is also listed as a column, so fields and columns stay one to one.
    f.columns.push_back({column, "", 0});
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 100000;
  duvo::testing::TempDir dir;
  // This fixed time is what WriteCustomers receives as its clock.
  const duvo::FixedClock clock{duvo::Date{2026, 12, 11}, 10, 0};
  auto pub = duvo::db::OpenDatabase(duvo::db::DbKind::kPublic, dir / "Public.db", "",
                                    duvo::db::MigrationContext{"20261211"}, true);
  auto data = duvo::db::OpenDatabase(duvo::db::DbKind::kData, dir / "Data01.db", "",
                                     duvo::db::MigrationContext{"20261211"}, true);
  auto work = duvo::db::OpenDatabase(duvo::db::DbKind::kWork, dir / "Work.db", "",
                                     duvo::db::MigrationContext{"20261211"}, true);
  // Every generated row names bank 099 and branch 0012, and this is the only BANKID row added to
  // Public.db.
  pub->Execute("INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES ('099', '0012', '營業部')");

  {
    // The block closes the stream before the read starts. Binary mode writes "\r\n" exactly as
    // given.
    std::ofstream csv(dir / "customers.csv", std::ios::binary);
    csv << "no,name,id,bank,branch,account,acname,address\r\n";
    // Both texts are converted once, outside the loop; value() throws if the conversion fails.
    const std::string name = duvo::ToBig5("王小明").value();
    const std::string address = duvo::ToBig5("台北市中正區重慶南路一段1號").value();
    char no[32];
    for (long i = 0; i < n; ++i) {
      // For row 7 the customer number is "A000000007" and the account is "001-10000007".
      std::snprintf(no, sizeof no, "A%09ld", i);
      csv << no << ',' << name << ",A123456789,099,0012,001-" << 10000000 + i << ',' << name
          << ",\"" << address << "\"\r\n";
    }
  }

  // The clock starts after the file exists, so the read time leaves out generating it.
  Steady::time_point start = Steady::now();
  const duvo::masterdata::CustomerRead read = duvo::masterdata::ReadCustomerFile(
      *pub, *work, CsvLayout(), dir / "customers.csv", {});
  const double read_seconds = Seconds(start);
  // If the read refuses the file, the program stops with status 1 before anything is written.
  if (read.refusal) {
    std::cerr << read.refusal.message << "\n";
    return 1;
  }
  start = Steady::now();
  // Every duplicate gets the same answer, kSkip, so no prompt halts the run.
  duvo::DuplicatePolicy policy(
      [](const std::string&) { return duvo::DuplicateAnswer{duvo::DuplicateAction::kSkip, true}; });
  const duvo::masterdata::CustomerWrite written = duvo::masterdata::WriteCustomers(
      *data, *work, duvo::masterdata::ImportOrder::kFile, false, policy, clock);
  const double write_seconds = Seconds(start);
  // n counts the generated rows, read.selected the rows the read kept, and written.imported the
  // rows actually written.
  std::printf("customers: %ld read (%zu selected) in %.2f s, %zu written in %.2f s; total %.2f s; "
              "peak memory %ld MB\n",
              n, read.selected, read_seconds, written.imported, write_seconds,
              read_seconds + write_seconds, PeakMegabytes());
  // Only a write error changes the exit status.
  return written.error.empty() ? 0 : 1;
}
