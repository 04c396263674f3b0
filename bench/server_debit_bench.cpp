// The debit upload and the result import of bench/debit_bench on a PostgreSQL server: one debit
// date with many waiting records (default 1,000,000; the first argument changes it, the second
// the number of runs, default 3), each timed against a bare libpq loop that does the least work
// of the same kind on a table made alike. The server is the database of DUVO_BENCH_PG_URL (a
// libpq URI; the program makes and drops its schemas there). Figures are for reading, never
// asserted.
//
// The records are generated once through the program into a seed schema; every run starts from
// fresh server-side copies of it (the program's company schema and the bare loop's), so the runs
// and the two sides meet the same data.
#include <libpq-fe.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db/dialect.h"
#include "core/db/migrations.h"
#include "core/db/pg_connection.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "support/temp_dir.h"

#include "bench_data.h"

namespace {

using duvo::bench::Clock;
using duvo::bench::Seconds;
using duvo::db::Connection;

// Wall time and this process's processor time (the server's own work is not in the latter).
struct Timing {
  double wall = 0;
  double cpu = 0;
};

double CpuNow() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Stopwatch {
 public:
  Stopwatch() : wall_(Clock::now()), cpu_(CpuNow()) {}
  Timing Stop() const { return {Seconds(wall_), CpuNow() - cpu_}; }

 private:
  Clock::time_point wall_;
  double cpu_;
};

void Check(PGconn* conn, PGresult* r) {
  const ExecStatusType s = PQresultStatus(r);
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_SINGLE_TUPLE) {
    std::cerr << PQerrorMessage(conn);
    std::exit(1);
  }
}

void Exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  Check(conn, r);
  PQclear(r);
}

// The least an upload can do over libpq: read the day's waiting rows in key order (the whole
// result at once), number them, update each by a statement prepared once, write the lines. With
// `program_writes`, each row gets the nine columns the program stores, by the hidden row key.
Timing BareUpload(PGconn* conn, const std::filesystem::path& path, bool program_writes = false) {
  const Stopwatch watch;
  std::ofstream out(path, std::ios::binary);
  Exec(conn, "BEGIN");
  PGresult* prep =
      program_writes
          ? PQprepare(conn, "up",
                      "UPDATE ACMPAY SET APDTYPE = '520', APDCOPYDATE = '20261211', APDPATCHNO = "
                      "'01', APDTRNNO = $1, APDCOMNO = '1A000001', APDSTAT = '11', APDCANDUE = '0', "
                      "APDMODIFIER = 'BENCH', APDTIME2 = '2026/12/11 10:00:00' "
                      "WHERE duvo_rowid = $2",
                      2, nullptr)
          : PQprepare(conn, "up", "UPDATE ACMPAY SET APDSTAT = '11', APDTRNNO = $1 WHERE APDSEQ = $2",
                      2, nullptr);
  Check(conn, prep);
  PQclear(prep);
  PGresult* rows = PQexec(conn, program_writes
                                    ? "SELECT duvo_rowid, APDCTID FROM ACMPAY WHERE APDPAYDATE = "
                                      "'20261214' AND APDSTAT = '99' ORDER BY APDSEQ"
                                    : "SELECT APDSEQ, APDCTID FROM ACMPAY WHERE APDPAYDATE = "
                                      "'20261214' AND APDSTAT = '99' ORDER BY APDSEQ");
  Check(conn, rows);
  for (int i = 0; i < PQntuples(rows); ++i) {
    char trn[24];
    std::snprintf(trn, sizeof trn, "1A00000101%06d", i + 1);
    const char* values[] = {trn, PQgetvalue(rows, i, 0)};
    PGresult* r = PQexecPrepared(conn, "up", 2, values, nullptr, nullptr, 0);
    Check(conn, r);
    PQclear(r);
    std::string line = "2" + std::string(trn) + PQgetvalue(rows, i, 1);
    line.resize(200, '0');
    out << line << "\r\n";
  }
  PQclear(rows);
  Exec(conn, "COMMIT");
  Exec(conn, "DEALLOCATE up");
  return watch.Stop();
}

// Each detail line of the answer read and one prepared UPDATE by transaction number.
Timing BareImport(PGconn* conn, const std::filesystem::path& path) {
  const Stopwatch watch;
  std::ifstream in(path, std::ios::binary);
  Exec(conn, "BEGIN");
  PGresult* prep = PQprepare(
      conn, "res", "UPDATE ACMPAY SET APDSTAT = '00', APDRSCODE = $1 WHERE APDTRNNO = $2", 2,
      nullptr);
  Check(conn, prep);
  PQclear(prep);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '2') continue;
    const std::string code = line.substr(141, 4);
    const std::string trn = line.substr(1, 16);
    const char* values[] = {code.c_str(), trn.c_str()};
    PGresult* r = PQexecPrepared(conn, "res", 2, values, nullptr, nullptr, 0);
    Check(conn, r);
    PQclear(r);
  }
  Exec(conn, "COMMIT");
  Exec(conn, "DEALLOCATE res");
  return watch.Stop();
}

// Copies the seed's rows of `table` into the same table of `schema` on the server, by the
// declared columns (the hidden row key of a counter table is computed, not copied).
void CopyTable(PGconn* conn, Connection& seed, const std::string& schema,
               const std::string& table) {
  std::string columns;
  for (const std::string& column : seed.TableColumns(table)) {
    columns += (columns.empty() ? "" : ", ") + column;
  }
  // In the server's form: a customer's CTID is not the server's row address.
  Exec(conn, duvo::db::ServerSql("INSERT INTO " + schema + "." + table + " (" + columns +
                                 ") SELECT " + columns + " FROM duvo_seed." + table));
  Exec(conn, "ANALYZE " + schema + "." + table);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void PrintRow(const char* what, const std::vector<Timing>& program,
              const std::vector<Timing>& bare) {
  std::vector<double> pw, pc, bw, bc;
  for (const Timing& t : program) pw.push_back(t.wall), pc.push_back(t.cpu);
  for (const Timing& t : bare) bw.push_back(t.wall), bc.push_back(t.cpu);
  std::printf("| %s | %.2f / %.2f | %.2f / %.2f | %.2f |\n", what, Median(pw), Median(pc),
              Median(bw), Median(bc), Median(pw) / Median(bw));
}

}  // namespace

int main(int argc, char** argv) {
  // Each phase is printed as it ends, whatever the output is.
  std::cout << std::unitbuf;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const char* url = std::getenv("DUVO_BENCH_PG_URL");
  if (url == nullptr || *url == '\0') {
    std::cerr << "DUVO_BENCH_PG_URL must name a database of a PostgreSQL server\n";
    return 2;
  }
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  duvo::testing::TempDir dir;
  duvo::db::PgSettings server;
  server.url = url;
  // DUVO_BENCH_SAME_WRITES=1: also a bare upload that stores the program's nine columns by the
  // hidden row key, on a copy of its own.
  const char* same_env = std::getenv("DUVO_BENCH_SAME_WRITES");
  const bool same_writes = same_env != nullptr && std::string(same_env) == "1";
  const std::vector<const char*> files = {"Public.db", "Data01.db", "Bare.db", "Same.db",
                                          "Seed.db"};
  for (const char* file : files) duvo::db::DropSchema(server, duvo::db::SchemaForFile(file));
  duvo::db::UseServerFor(dir.path(), server);
  const duvo::db::MigrationContext context{"20261211"};
  auto open = [&](duvo::db::DbKind kind, const char* name) {
    return duvo::db::OpenDatabase(kind, dir / name, "", context, true);
  };
  auto seed = open(duvo::db::DbKind::kData, "Seed.db");
  auto pub = open(duvo::db::DbKind::kPublic, "Public.db");
  Stopwatch watch;
  duvo::bench::GenerateWaitingDebits(*seed, n);
  Timing t = watch.Stop();
  std::cout << "generated " << n << " waiting records through the program in " << t.wall
            << " s (processor " << t.cpu << " s)\n";
  PGconn* conn = PQconnectdb(url);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::cerr << PQerrorMessage(conn);
    return 1;
  }
  Exec(conn, "SET client_min_messages = warning");

  std::vector<Timing> bare_up, same_up, up, bare_imp, imp;
  const duvo::FixedClock clock(duvo::Date{2026, 12, 11}, 10, 0);
  for (int run = 1; run <= runs; ++run) {
    watch = Stopwatch();
    for (const char* file : {"Data01.db", "Bare.db", "Same.db"}) {
      duvo::db::DropSchema(server, duvo::db::SchemaForFile(file));
    }
    auto data = open(duvo::db::DbKind::kData, "Data01.db");
    open(duvo::db::DbKind::kData, "Bare.db").reset();
    for (const char* table : {"GRPKEYSET", "CTGRPDETAIL", "ACMPAY"}) {
      CopyTable(conn, *seed, "duvo_data01", table);
    }
    CopyTable(conn, *seed, "duvo_bare", "ACMPAY");
    if (same_writes) {
      open(duvo::db::DbKind::kData, "Same.db").reset();
      CopyTable(conn, *seed, "duvo_same", "ACMPAY");
    }
    std::cout << "run " << run << ": fresh copies in " << watch.Stop().wall << " s\n";

    Exec(conn, "SET search_path = duvo_bare");
    bare_up.push_back(BareUpload(conn, dir / "bare.txt"));
    std::cout << "  bare upload " << bare_up.back().wall << " s (processor " << bare_up.back().cpu
              << " s)\n";

    if (same_writes) {
      Exec(conn, "SET search_path = duvo_same");
      same_up.push_back(BareUpload(conn, dir / "same.txt", true));
      std::cout << "  bare upload, the program's writes " << same_up.back().wall
                << " s (processor " << same_up.back().cpu << " s)\n";
      Exec(conn, "SET search_path = duvo_bare");
    }

    watch = Stopwatch();
    std::vector<std::string> seqs;
    std::string transfer_type;
    duvo::debit::ListUploadRows(*data, {"20261214", "", "", "", ""}, "20261211",
                                [&](const duvo::debit::UploadRow& row) {
                                  transfer_type = row.transfer_type;
                                  if (row.problems.empty()) seqs.push_back(row.seq);
                                  return true;
                                });
    const double listing = watch.Stop().wall;
    const duvo::debit::UploadResult result =
        duvo::debit::WriteNewUpload(*data, {"83120451", "1A000001"}, "20261214", transfer_type,
                                    std::move(seqs), false, dir / "up.txt", "BENCH", clock);
    up.push_back(watch.Stop());
    std::cout << "  upload, window (list + write): " << result.records << " records in "
              << up.back().wall << " s (processor " << up.back().cpu << " s; the list "
              << listing << " s)\n";

    duvo::bench::WriteBankAnswer(dir / "up.txt", dir / "result.txt");
    bare_imp.push_back(BareImport(conn, dir / "result.txt"));
    std::cout << "  bare import " << bare_imp.back().wall << " s (processor "
              << bare_imp.back().cpu << " s)\n";

    watch = Stopwatch();
    const duvo::debit::ResultImport imported =
        duvo::debit::ImportBankResult(*pub, *data, dir / "result.txt", nullptr);
    imp.push_back(watch.Stop());
    std::cout << "  result import: " << imported.lines << " lines (" << imported.successes
              << " successes) in " << imp.back().wall << " s (processor " << imp.back().cpu
              << " s)\n";
  }
  PQfinish(conn);

  std::cout << "\nmedian of " << runs << " runs, " << n << " records:\n"
            << "| | program (wall / processor s) | bare libpq loop (wall / processor s) | "
               "ratio (wall) |\n|---|---|---|---|\n";
  PrintRow("upload, window (list + write)", up, bare_up);
  if (same_writes) PrintRow("upload against the bare loop of the same writes", up, same_up);
  PrintRow("result import", imp, bare_imp);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::cout << "peak memory " << usage.ru_maxrss / 1024 << " MB\n";
  seed.reset();
  pub.reset();
  for (const char* file : files) duvo::db::DropSchema(server, duvo::db::SchemaForFile(file));
  return 0;
}
