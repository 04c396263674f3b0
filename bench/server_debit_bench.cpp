// The debit upload and the result import of bench/debit_bench on a PostgreSQL server: one debit
// date with many waiting records (default 1,000,000; the first argument changes it), each timed
// against a bare libpq loop that does the least work of the same kind on a schema generated
// alike. The server is the database of DUVO_BENCH_PG_URL (a libpq URI; the program makes and
// drops its schemas there). Figures are for reading, never asserted.
#include <libpq-fe.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/clock.h"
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

void Check(PGconn* conn, PGresult* r) {
  const ExecStatusType s = PQresultStatus(r);
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_SINGLE_TUPLE) {
    std::cerr << PQerrorMessage(conn);
    std::exit(1);
  }
}

void Exec(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  Check(conn, r);
  PQclear(r);
}

// The least an upload can do over libpq: read the rows in key order (the whole result at once,
// as the program's connection does), number them, update each by a prepared statement, write
// the lines.
double BareUpload(PGconn* conn, const std::filesystem::path& path) {
  const auto start = Clock::now();
  std::ofstream out(path, std::ios::binary);
  Exec(conn, "BEGIN");
  PGresult* prep = PQprepare(
      conn, "up", "UPDATE ACMPAY SET APDSTAT = '11', APDTRNNO = $1 WHERE APDSEQ = $2", 2, nullptr);
  Check(conn, prep);
  PQclear(prep);
  PGresult* rows = PQexec(conn,
                          "SELECT APDSEQ, APDCTID FROM ACMPAY WHERE APDPAYDATE = '20261214' AND "
                          "APDSTAT = '99' ORDER BY APDSEQ");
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
  return Seconds(start);
}

double BareImport(PGconn* conn, const std::filesystem::path& path) {
  const auto start = Clock::now();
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
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const char* url = std::getenv("DUVO_BENCH_PG_URL");
  if (url == nullptr || *url == '\0') {
    std::cerr << "DUVO_BENCH_PG_URL must name a database of a PostgreSQL server\n";
    return 2;
  }
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  duvo::testing::TempDir dir;
  duvo::db::PgSettings server;
  server.url = url;
  for (const char* file : {"Public.db", "Data01.db", "Bare.db"}) {
    duvo::db::DropSchema(server, duvo::db::SchemaForFile(file));
  }
  duvo::db::UseServerFor(dir.path(), server);
  const duvo::db::MigrationContext context{"20261211"};
  auto open = [&](duvo::db::DbKind kind, const char* name) {
    return duvo::db::OpenDatabase(kind, dir / name, "", context, true);
  };
  auto bare = open(duvo::db::DbKind::kData, "Bare.db");
  auto data = open(duvo::db::DbKind::kData, "Data01.db");
  auto pub = open(duvo::db::DbKind::kPublic, "Public.db");
  auto start = Clock::now();
  duvo::bench::GenerateWaitingDebits(*data, n);
  std::cout << "generated " << n << " waiting records in " << Seconds(start) << " s\n";
  duvo::bench::GenerateWaitingDebits(*bare, n);
  bare.reset();
  PGconn* conn = PQconnectdb(url);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::cerr << PQerrorMessage(conn);
    return 1;
  }
  Exec(conn, "SET search_path = duvo_bare");
  const double bare_upload = BareUpload(conn, dir / "bare.txt");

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
  std::cout << "server upload: " << up.records << " records in " << upload << " s; bare libpq loop "
            << bare_upload << " s; ratio " << upload / bare_upload << " (listing " << listing
            << " s)\n";
  {
    std::ifstream in(dir / "up.txt", std::ios::binary);
    std::ofstream out(dir / "result.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line[0] == '1') line[43] = '2';
      if (line[0] == '2') line.replace(129, 24, "00BANK000001000020261214");
      if (line[0] == '3') line[121] = '2';
      out << line << "\r\n";
    }
  }
  const double bare_import = BareImport(conn, dir / "result.txt");
  PQfinish(conn);
  start = Clock::now();
  const duvo::debit::ResultImport imported =
      duvo::debit::ImportBankResult(*pub, *data, dir / "result.txt", nullptr);
  const double import = Seconds(start);
  std::cout << "server result import: " << imported.lines << " lines (" << imported.successes
            << " successes) in " << import << " s; bare libpq loop " << bare_import
            << " s; ratio " << import / bare_import << "\n";
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::cout << "peak memory " << usage.ru_maxrss / 1024 << " MB\n";
  data.reset();
  pub.reset();
  for (const char* file : {"Public.db", "Data01.db", "Bare.db"}) {
    duvo::db::DropSchema(server, duvo::db::SchemaForFile(file));
  }
  return 0;
}
