// A timed driver for the backup and the restore of one company database with many debit records
// (default 1,000,000; the first argument changes it), encrypted like an installation with a
// database password. Each is compared with a plain `tar --zstd` of the same file and its
// expansion; the times, their ratios and the peak memory of each run (in a process of its own)
// are printed. Figures are for reading, never asserted.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/db/migrations.h"
#include "setup/backup.h"
#include "support/temp_dir.h"

#include "bench_data.h"

namespace {

using duvo::bench::Clock;
using duvo::bench::Seconds;
namespace fs = std::filesystem;

constexpr char kKey[] = "bench-key";

// Runs `work` in a child process and measures it: the wall time and the child's peak memory
// (with the peaks of the processes it waited for, such as tar's zstd), apart from the parent's
// generation of the data.
struct Measured {
  double seconds = 0;  // wall clock
  double cpu = 0;      // user + system, the processes waited for included
  long peak_mb = 0;
};
template <typename Work>
Measured InChild(const char* what, Work work) {
  std::cout.flush();
  // What an earlier step left in the page cache is written out first, so that no run pays for
  // another's writes.
  ::sync();
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) std::exit(1);
  if (child == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << what << " failed\n";
    std::exit(1);
  }
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {Seconds(start), secs(usage.ru_utime) + secs(usage.ru_stime), usage.ru_maxrss / 1024};
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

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
    duvo::bench::GenerateWaitingDebits(*data, n, {"2026121", 'A', false});
    std::cout << "generated " << n << " debit records in " << Seconds(start) << " s\n";
  }
  const auto size = fs::file_size(home / "Data01.db");
  std::cout << "Data01.db: " << size / (1024 * 1024) << " MB\n";

  duvo::AppState state;
  state.SetAppDir(home);
  const Measured backup = InChild("backup", [&] {
    duvo::BackupRequest request;
    request.ids = {"01"};
    request.folder = dir / "BAK";
    request.date_ad = "20261211";
    request.key = kKey;
    // Where the time goes: the snapshot ends with the first percentage, the archive is written
    // at 80 %, then come the wait for the disk, the read-back check and the renaming.
    const auto start = Clock::now();
    double snapshot_s = -1, written_s = -1;
    duvo::BackupProgress progress;
    progress.percent = [&](int percent) {
      if (snapshot_s < 0) snapshot_s = Seconds(start);
      if (percent >= 80 && written_s < 0) written_s = Seconds(start);
    };
    const duvo::BackupResult result = duvo::BackupDatabases(state, request, progress);
    if (!result.ok) std::cerr << result.error << "\n";
    std::printf("  backup phases: snapshot %.2f s, archive written %.2f s, synced and checked %.2f s\n",
                snapshot_s, written_s - snapshot_s, Seconds(start) - written_s);
    std::fflush(stdout);  // the child ends with _exit
    return result.ok;
  });
  std::uint64_t archived = 0;
  int segments = 0;
  for (const auto& entry : fs::directory_iterator(dir / "BAK")) {
    archived += entry.file_size();
    ++segments;
  }
  const Measured restore = InChild("restore", [&] {
    duvo::RestoreRequest request;
    request.ids = {"01"};
    request.folder = dir / "BAK";
    request.date_ad = "20261211";
    request.key = kKey;
    const duvo::RestoreResult result = duvo::RestoreDatabases(state, request);
    if (!result.ok) std::cerr << result.error << "\n";
    return result.ok;
  });

  const std::string tarball = (dir / "tar" / "Data01.tar.zst").string();
  const std::string tar_command =
      "tar --zstd -cf '" + tarball + "' -C '" + home.string() + "' Data01.db";
  const Measured tar = InChild("tar", [&] { return Shell(tar_command); });
  // The backup waits for its segments to reach the disk; so does this one.
  const Measured tar_synced =
      InChild("tar + sync", [&] { return Shell(tar_command + " && sync '" + tarball + "'"); });
  const Measured untar = InChild("untar", [&] {
    return Shell("tar --zstd -xf '" + tarball + "' -C '" + (dir / "tar").string() + "'");
  });

  auto line = [](const char* what, const Measured& m) {
    std::printf("  %-44s %8.2f s wall %8.2f s cpu %6ld MB peak\n", what, m.seconds, m.cpu,
                m.peak_mb);
  };
  line("backup (snapshot, archive, fsync, read back)", backup);
  line("tar --zstd -c", tar);
  line("tar --zstd -c, then sync of the file", tar_synced);
  line("restore (check, expand, fsync, open, swap)", restore);
  line("tar --zstd -x", untar);
  std::printf("ratios (wall / cpu): backup %.2f / %.2f against tar + sync, %.2f / %.2f against "
              "tar; restore %.2f / %.2f\n",
              backup.seconds / tar_synced.seconds, backup.cpu / tar_synced.cpu,
              backup.seconds / tar.seconds, backup.cpu / tar.cpu, restore.seconds / untar.seconds,
              restore.cpu / untar.cpu);
  std::printf("archive %llu MB in %d segment(s); tar.zst %llu MB\n",
              static_cast<unsigned long long>(archived / (1024 * 1024)), segments,
              static_cast<unsigned long long>(fs::file_size(tarball) / (1024 * 1024)));
  return 0;
}
