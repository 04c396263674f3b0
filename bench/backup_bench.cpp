// A timed driver for the backup and the restore of one company database with many debit records
// (default 1,000,000; the first argument changes it), encrypted like an installation with a
// database password. Each is compared with a plain `tar --zstd` of the same file and its
// expansion; the ratios and the peak memory are printed. Figures are for reading, never asserted.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/db/migrations.h"
#include "setup/backup.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr char kKey[] = "bench-key";

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The peak of the child processes (tar and zstd), for the comparison.
long ChildrenPeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss / 1024;
}

void Generate(duvo::db::Connection& data, long n) {
  duvo::db::Transaction tx(data, duvo::db::TxMode::kImmediate);
  for (long i = 0; i < n; ++i) {
    char seq[32], customer[32];
    std::snprintf(seq, sizeof seq, "2026121%05ld", i);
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
  }
  tx.Commit();
}

double Shell(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::cerr << "failed: " << command << "\n";
    std::exit(1);
  }
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  duvo::testing::TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home);
  fs::create_directories(dir / "BAK");
  fs::create_directories(dir / "tar");
  const duvo::db::MigrationContext context{"20261211"};
  {
    auto pub = duvo::db::OpenDatabase(duvo::db::DbKind::kPublic, home / "Public.db", kKey,
                                      context, true);
    auto data = duvo::db::OpenDatabase(duvo::db::DbKind::kData, home / "Data01.db", kKey,
                                       context, true);
    const auto start = Clock::now();
    Generate(*data, n);
    std::cout << "generated " << n << " debit records in " << Seconds(start) << " s\n";
  }
  const auto size = fs::file_size(home / "Data01.db");
  std::cout << "Data01.db: " << size / (1024 * 1024) << " MB\n";

  duvo::AppState state;
  state.SetAppDir(home);
  duvo::BackupRequest request;
  request.ids = {"01"};
  request.folder = dir / "BAK";
  request.date_ad = "20261211";
  request.key = kKey;
  auto start = Clock::now();
  const duvo::BackupResult backup = duvo::BackupDatabases(state, request);
  const double backup_s = Seconds(start);
  if (!backup.ok) {
    std::cerr << backup.error << "\n";
    return 1;
  }
  std::uint64_t archived = 0;
  for (const auto& s : backup.archives[0].segments) archived += s.size;

  duvo::RestoreRequest restore_request;
  restore_request.ids = {"01"};
  restore_request.folder = dir / "BAK";
  restore_request.date_ad = "20261211";
  restore_request.key = kKey;
  start = Clock::now();
  const duvo::RestoreResult restore = duvo::RestoreDatabases(state, restore_request);
  const double restore_s = Seconds(start);
  if (!restore.ok) {
    std::cerr << restore.error << "\n";
    return 1;
  }
  const long peak = PeakMegabytes();

  const std::string tarball = (dir / "tar" / "Data01.tar.zst").string();
  const double tar_s =
      Shell("tar --zstd -cf '" + tarball + "' -C '" + home.string() + "' Data01.db");
  const double untar_s = Shell("tar --zstd -xf '" + tarball + "' -C '" + (dir / "tar").string() + "'");
  const long tar_peak = ChildrenPeakMegabytes();

  std::printf("backup  (snapshot + archive + read-back check): %7.2f s  tar --zstd -c: %6.2f s  ratio %.2f\n",
              backup_s, tar_s, backup_s / tar_s);
  std::printf("restore (check + expand + open + swap):         %7.2f s  tar --zstd -x: %6.2f s  ratio %.2f\n",
              restore_s, untar_s, restore_s / untar_s);
  std::printf("archive %llu MB in %zu segment(s); tar.zst %llu MB\n",
              static_cast<unsigned long long>(archived / (1024 * 1024)),
              backup.archives[0].segments.size(),
              static_cast<unsigned long long>(fs::file_size(tarball) / (1024 * 1024)));
  std::printf("peak memory: this program %ld MB (generation included), tar/zstd %ld MB\n", peak,
              tar_peak);
  return 0;
}
