// A timed driver for the debit upload and the result import over one debit date with many
// waiting records (default 1,000,000; the first argument changes it, the second the number of
// runs, default 3). Each is timed against a bare loop doing the same kind of work straight on the
// SQLCipher C API (statements prepared once, bound and stepped by hand, no layer of ours), so the
// ratio counts what our connection layer, field tables and checks cost as well. Every run starts
// from its own copy of one generated encrypted file, the bare loop and the program side by side;
// the medians and their ratios are printed with the peak memory. Figures are for reading, never
// asserted. DUVO_BENCH_CACHE_KB sets the page cache of both, to see what a larger one buys.
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/fixed_record.h"
#include "core/db/migrations.h"
#include "debit/bank_file.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "support/temp_dir.h"

#include "bench_data.h"

namespace {

namespace fs = std::filesystem;
using duvo::bench::Clock;
using duvo::bench::Seconds;
using duvo::db::Connection;

constexpr char kKey[] = "bench-key";

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall time and the process's processor time of one step: on a machine shared with other work
// the wall time waits for the processor too, the processor time does not (but misses the disk).
struct Timing {
  double wall = 0, cpu = 0;
};

// Each step starts once what the steps before it wrote is on the disk: otherwise the kernel's
// writing and reclaiming of their pages falls on whichever step runs next, which moved the ratios
// by a fifth from run to run.
class Timer {
 public:
  Timer() : wall_((::sync(), Clock::now())), cpu_(CpuNow()) {}
  Timing Stop() const { return {Seconds(wall_), CpuNow() - cpu_}; }

 private:
  Clock::time_point wall_;
  double cpu_;
};

long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

std::string CachePragma() {
  const char* cache = std::getenv("DUVO_BENCH_CACHE_KB");
  return cache ? "PRAGMA cache_size = -" + std::to_string(std::atol(cache)) : std::string();
}

// --- The bare loops: the SQLCipher C API and nothing of ours. ---

void Check(sqlite3* db, int rc, int expected = SQLITE_OK) {
  if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const std::string& sql) {
  if (!sql.empty()) Check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
}

// Opened with the cipher settings and journal the program's files have.
sqlite3* OpenBare(const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error("cannot open " + path.string());
  }
  Exec(db, std::string("PRAGMA key = '") + kKey + "'");
  Exec(db, "PRAGMA cipher_page_size = 1024");
  Exec(db, "PRAGMA kdf_iter = 64000");
  Exec(db, "PRAGMA cipher_use_hmac = ON");
  Exec(db, "PRAGMA journal_mode = WAL");
  Exec(db, "PRAGMA synchronous = FULL");
  Exec(db, CachePragma());
  return db;
}

// The end of a bare loop: its statements finalized, its transaction committed and its file
// closed inside the time; the connection closed after it.
Timing Finish(sqlite3* db, std::initializer_list<sqlite3_stmt*> statements, const Timer& timer,
              std::FILE* out = nullptr) {
  for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
  Exec(db, "COMMIT");
  if (out) std::fclose(out);
  const Timing timing = timer.Stop();
  sqlite3_close_v2(db);
  return timing;
}

// The bare loops write with a plain UPDATE, as the simplest program would. The program's own
// writes are "UPDATE OR FAIL", which spares SQLite a statement journal per row;
// DUVO_BENCH_BARE_OR_FAIL=1 gives the bare loops that too, to see what it is worth.
std::string BareUpdate() {
  const char* or_fail = std::getenv("DUVO_BENCH_BARE_OR_FAIL");
  return or_fail && *or_fail == '1' ? "UPDATE OR FAIL " : "UPDATE ";
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  Check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
  return stmt;
}

int ColumnIndex(sqlite3_stmt* stmt, const char* name) {
  for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
    if (std::string(sqlite3_column_name(stmt, i)) == name) return i;
  }
  throw std::runtime_error(std::string("no column ") + name);
}

// DUVO_BENCH_SAME_WRITES=1 adds bare loops that store what the program stores (every column
// the upload and the import set, by the row's key as the program finds it): the program's time
// over theirs is what our layers and checks cost, the rest is SQLite's work on more bytes.
bool SameWrites() {
  const char* same = std::getenv("DUVO_BENCH_SAME_WRITES");
  return same && *same == '1';
}

// The least an upload can do: read the rows in key order, number them, write the lines. With
// `program_writes`, each record gets every column the program's upload sets, found by its key.
Timing BareUpload(const fs::path& db_path, const fs::path& path, bool program_writes = false) {
  sqlite3* db = OpenBare(db_path);
  const Timer timer;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  Exec(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* select = Prepare(
      db, program_writes ? "SELECT rowid AS BENCHROWID, * FROM ACMPAY WHERE APDPAYDATE = "
                           "'20261214' AND APDSTAT = '99' ORDER BY APDSEQ"
                         : "SELECT * FROM ACMPAY WHERE APDPAYDATE = '20261214' AND APDSTAT = '99' "
                           "ORDER BY APDSEQ");
  sqlite3_stmt* update = Prepare(
      db, program_writes
              ? "UPDATE OR FAIL ACMPAY SET APDTYPE = '520', APDCOPYDATE = '20261211', APDPATCHNO "
                "= '01', APDTRNNO = ?, APDCOMNO = '1A000001', APDSTAT = '11', APDCANDUE = 0, "
                "APDMODIFIER = 'BENCH', APDTIME2 = '2026/12/11 10:00:00' WHERE rowid = ?"
              : (BareUpdate() + "ACMPAY SET APDSTAT = '11', APDTRNNO = ? WHERE APDSEQ = ?").c_str());
  const int seq_column = ColumnIndex(select, program_writes ? "BENCHROWID" : "APDSEQ");
  const int customer_column = ColumnIndex(select, "APDCTID");
  long n = 0;
  char line[203];
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    char trn[32];
    std::snprintf(trn, sizeof trn, "1A00000101%06ld", ++n);
    // The line first: the row's values are not read again once the row has changed.
    std::fill(line, line + 200, '0');
    line[0] = '2';
    std::copy(trn, trn + 16, line + 1);
    const auto* customer =
        reinterpret_cast<const char*>(sqlite3_column_text(select, customer_column));
    std::copy(customer, customer + sqlite3_column_bytes(select, customer_column), line + 17);
    line[200] = '\r';
    line[201] = '\n';
    std::fwrite(line, 1, 202, out);
    sqlite3_bind_text(update, 1, trn, 16, SQLITE_TRANSIENT);
    if (program_writes) {
      sqlite3_bind_int64(update, 2, sqlite3_column_int64(select, seq_column));
    } else {
      sqlite3_bind_text(update, 2,
                        reinterpret_cast<const char*>(sqlite3_column_text(select, seq_column)),
                        sqlite3_column_bytes(select, seq_column), SQLITE_TRANSIENT);
    }
    Check(db, sqlite3_step(update), SQLITE_DONE);
    sqlite3_reset(update);
  }
  Check(db, rc, SQLITE_DONE);
  return Finish(db, {select, update}, timer, out);
}

// The least a result import can do: read each line and update the matching row. With
// `program_writes`, the row gets every column the program's import sets.
Timing BareImport(const fs::path& db_path, const fs::path& path, bool program_writes = false) {
  sqlite3* db = OpenBare(db_path);
  const Timer timer;
  std::ifstream in(path, std::ios::binary);
  Exec(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* update = Prepare(
      db, program_writes
              ? "UPDATE OR FAIL ACMPAY SET APDRSCODE = ?1, APDBKTRNNO = ?3, APDSTAT = '00', "
                "APDSTATMSG = '', APDRSPAYDATE = ?4, APDFEE1 = 0, APDFEE2 = 0, APDFEE3 = 0, "
                "APDFEE4 = 0, APDFEE5 = 0 WHERE APDTRNNO = ?2"
              : (BareUpdate() + "ACMPAY SET APDSTAT = '00', APDRSCODE = ? WHERE APDTRNNO = ?")
                    .c_str());
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 145 || line[0] != '2') continue;
    sqlite3_bind_text(update, 1, line.data() + 141, 4, SQLITE_STATIC);
    sqlite3_bind_text(update, 2, line.data() + 1, 16, SQLITE_STATIC);
    if (program_writes) {
      sqlite3_bind_text(update, 3, line.data() + 145, 16, SQLITE_STATIC);
      sqlite3_bind_text(update, 4, line.data() + 161, 8, SQLITE_STATIC);
    }
    Check(db, sqlite3_step(update), SQLITE_DONE);
    sqlite3_reset(update);
  }
  return Finish(db, {update}, timer);
}

// DUVO_BENCH_SAME_SQL=1 adds bare loops that run the program's own statements (its reads and
// its writes, with the same texts and parameters) with none of its code: the program's time over
// theirs is what our layers, records and checks cost; their time over the plain bare loop's is
// the SQL the records' meaning asks for (the customer's verification in the group, the three
// indexes a sent record touches, the read of the matched record for the list).
bool SameSql() {
  const char* same = std::getenv("DUVO_BENCH_SAME_SQL");
  return same && *same == '1';
}

bool SqlParts() {
  const char* parts = std::getenv("DUVO_BENCH_SQL_PARTS");
  return parts && *parts == '1';
}

// The command line's upload with only SQLite's side of it: the waiting records read in pages of
// 2,000 by record number with the verification of their customer, each kept record written by
// its key with the nine columns, a minimal line per record.
// Parts of the upload's statements left out, to see what each costs (DUVO_BENCH_SQL_PARTS=1).
enum class Leave { kNothing, kVerification, kSevenColumns };

Timing SameSqlUpload(const fs::path& db_path, const fs::path& path, long* records,
                     Leave leave = Leave::kNothing) {
  sqlite3* db = OpenBare(db_path);
  const Timer timer;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  Exec(db, "BEGIN IMMEDIATE");
  const std::string where =
      "SELECT rowid AS UPLOADROWID, APDSEQ AS UPLOADPAGEKEY, APDSEQ, APDCTID, APDOTHERNAME, "
      "APDCASH, APDPAYDATE, APDDUEDATE, APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, APDOTHERSNID, "
      "APDGRPCODE, APDPAYTYPE, APDPAYCODE, APDBKACTIN, APDBKBRIN, APDCROSSNO, APDREMARK, APDTYPE, "
      "APDFEE1, APDFEE2, APDFEE3, APDFEE4, APDFEE5, " +
      std::string(leave == Leave::kVerification
                      ? "1"
                      : "(SELECT VerifyFg FROM CTGRPDETAIL WHERE CTID = TRIM(ACMPAY.APDCTID) AND "
                        "GRPCODE = TRIM(ACMPAY.APDGRPCODE) LIMIT 1)") +
      " AS UPLOADVERIFIED FROM ACMPAY WHERE APDPAYDATE = ? AND APDSTAT = ? AND APDGRPCODE >= ? "
      "AND APDGRPCODE <= ?";
  sqlite3_stmt* first = Prepare(db, (where + " ORDER BY APDSEQ LIMIT 2000").c_str());
  sqlite3_stmt* next = Prepare(db, (where + " AND APDSEQ > ? ORDER BY APDSEQ LIMIT 2000").c_str());
  sqlite3_stmt* update = Prepare(
      db, leave == Leave::kSevenColumns
              ? "UPDATE OR FAIL ACMPAY SET APDTRNNO = ?4, APDSTAT = ?6 WHERE rowid = ?10"
              : "UPDATE OR FAIL ACMPAY SET APDTYPE = ?1, APDCOPYDATE = ?2, APDPATCHNO = ?3, "
                "APDTRNNO = ?4, APDCOMNO = ?5, APDSTAT = ?6, APDCANDUE = ?7, APDMODIFIER = ?8, "
                "APDTIME2 = ?9 WHERE rowid = ?10");
  const char* fixed[] = {"520", "20261211", "01", nullptr, "1A000001", "11"};
  for (int i = 0; i < 6; ++i) {
    if (fixed[i]) sqlite3_bind_text(update, i + 1, fixed[i], -1, SQLITE_STATIC);
  }
  sqlite3_bind_int(update, 7, 0);
  sqlite3_bind_text(update, 8, "BENCH", -1, SQLITE_STATIC);
  sqlite3_bind_text(update, 9, "2026/12/11 10:00:00", -1, SQLITE_STATIC);
  struct Kept {
    sqlite3_int64 rowid;
    char customer[21];
  };
  std::vector<Kept> page;
  std::string key;
  long n = 0;
  char line[203];
  for (sqlite3_stmt* read = first;; read = next) {
    const char* params[] = {"20261214", "99", "G1", "G1"};
    for (int i = 0; i < 4; ++i) sqlite3_bind_text(read, i + 1, params[i], -1, SQLITE_STATIC);
    if (read == next) sqlite3_bind_text(read, 5, key.data(), int(key.size()), SQLITE_STATIC);
    page.clear();
    int rc;
    std::size_t rows = 0;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
      ++rows;
      key.assign(reinterpret_cast<const char*>(sqlite3_column_text(read, 1)),
                 sqlite3_column_bytes(read, 1));
      if (sqlite3_column_int(read, 25) == 0) continue;  // not verified: held back
      Kept kept{sqlite3_column_int64(read, 0), {}};
      const int bytes = std::min(20, sqlite3_column_bytes(read, 3));
      std::copy_n(reinterpret_cast<const char*>(sqlite3_column_text(read, 3)), bytes,
                  kept.customer);
      page.push_back(kept);
    }
    Check(db, rc, SQLITE_DONE);
    sqlite3_reset(read);
    for (const Kept& kept : page) {
      char trn[32];
      std::snprintf(trn, sizeof trn, "1A00000101%06ld", ++n);
      std::fill(line, line + 200, '0');
      line[0] = '2';
      std::copy(trn, trn + 16, line + 1);
      std::copy(kept.customer, kept.customer + std::strlen(kept.customer), line + 17);
      line[200] = '\r';
      line[201] = '\n';
      std::fwrite(line, 1, 202, out);
      sqlite3_bind_text(update, 4, trn, 16, SQLITE_TRANSIENT);
      sqlite3_bind_int64(update, 10, kept.rowid);
      Check(db, sqlite3_step(update), SQLITE_DONE);
      sqlite3_reset(update);
    }
    if (rows < 2000) break;
  }
  *records = n;
  return Finish(db, {first, next, update}, timer, out);
}

// The result import with only SQLite's side of it: per detail line the program's matching read
// (by transaction number, debit date and deadline, handing back the key and the list's fields),
// then its write of the ten answered columns by the key found.
Timing SameSqlImport(const fs::path& db_path, const fs::path& path, long* stored) {
  const duvo::RecordLayout& layout = duvo::debit::DetailLayout();
  auto at = [&](const char* name) { return layout.Offset(layout.Index(name)); };
  const std::size_t trn_at = at("trn_no"), due_at = at("due_date"), bank_trn_at = at("bank_trn_no"),
                    code_at = at("result_code"), day_at = at("debited_on"), fee_at = at("fee1");
  const std::size_t bank_trn_width = layout[layout.Index("bank_trn_no")].width;
  sqlite3* db = OpenBare(db_path);
  const Timer timer;
  std::ifstream in(path, std::ios::binary);
  Exec(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* match = Prepare(
      db, "SELECT rowid, APDCTID, APDOTHERNAME, APDOTHERSNID, APDBKBROUT FROM ACMPAY WHERE "
          "APDTRNNO = ? AND APDPAYDATE = ? AND APDDUEDATE = ?");
  sqlite3_stmt* store = Prepare(
      db, "UPDATE OR FAIL ACMPAY SET APDBKTRNNO = ?, APDSTAT = ?, APDRSCODE = ?, APDSTATMSG = ?, "
          "APDRSPAYDATE = ?, APDFEE1 = ?, APDFEE2 = ?, APDFEE3 = ?, APDFEE4 = ?, APDFEE5 = ? "
          "WHERE rowid = ?");
  sqlite3_bind_text(match, 2, "20261214", 8, SQLITE_STATIC);
  sqlite3_bind_text(store, 2, "00", 2, SQLITE_STATIC);
  sqlite3_bind_text(store, 4, "", 0, SQLITE_STATIC);
  std::string line, customer;
  while (std::getline(in, line)) {
    if (line.size() < 200 || line[0] != '2') continue;
    sqlite3_bind_text(match, 1, line.data() + trn_at, 16, SQLITE_STATIC);
    sqlite3_bind_text(match, 3, line.data() + due_at, 8, SQLITE_STATIC);
    sqlite3_int64 rowid = 0;
    if (sqlite3_step(match) == SQLITE_ROW) {
      rowid = sqlite3_column_int64(match, 0);
      customer.assign(reinterpret_cast<const char*>(sqlite3_column_text(match, 1)),
                      sqlite3_column_bytes(match, 1));
    }
    sqlite3_reset(match);
    if (rowid == 0) continue;
    sqlite3_bind_text(store, 1, line.data() + bank_trn_at, int(bank_trn_width), SQLITE_STATIC);
    sqlite3_bind_text(store, 3, line.data() + code_at, 4, SQLITE_STATIC);
    sqlite3_bind_text(store, 5, line.data() + day_at, 8, SQLITE_STATIC);
    for (int i = 0; i < 5; ++i) {
      sqlite3_bind_int64(store, 6 + i, std::atoi(line.substr(fee_at + 4 * i, 3).c_str()));
    }
    sqlite3_bind_int64(store, 11, rowid);
    Check(db, sqlite3_step(store), SQLITE_DONE);
    sqlite3_reset(store);
    ++*stored;
  }
  return Finish(db, {match, store}, timer);
}

// --- The program's own paths. ---

std::unique_ptr<Connection> OpenData(const fs::path& path) {
  auto db = duvo::db::OpenDatabase(duvo::db::DbKind::kData, path, kKey,
                                   duvo::db::MigrationContext{"20261211"}, true);
  const std::string cache = CachePragma();
  if (!cache.empty()) db->Execute(cache);
  return db;
}

const duvo::debit::UploadCompany kCompany{"83120451", "1A000001"};
const duvo::debit::UploadCriteria kCriteria{"20261214", "", "", "", ""};

// As the upload window does it: the list, then the chosen records written.
Timing WindowUpload(const fs::path& db_path, const fs::path& path, std::size_t* records) {
  auto data = OpenData(db_path);
  const duvo::FixedClock clock(duvo::Date{2026, 12, 11}, 10, 0);
  const Timer timer;
  std::vector<std::string> seqs;
  std::string transfer_type;
  duvo::debit::ListUploadRows(*data, kCriteria, "20261211",
                              [&](const duvo::debit::UploadRow& row) {
                                transfer_type = row.transfer_type;
                                if (row.problems.empty()) seqs.push_back(row.seq);
                                return true;
                              });
  const duvo::debit::UploadResult up = duvo::debit::WriteNewUpload(
      *data, kCompany, "20261214", transfer_type, std::move(seqs), false, path, "BENCH", clock);
  if (!up.ok) throw std::runtime_error(up.message);
  *records = up.records;
  return timer.Stop();
}

// As the command line does it: every sendable record of the criteria, read once.
Timing CommandLineUpload(const fs::path& db_path, const fs::path& path, std::size_t* records) {
  auto data = OpenData(db_path);
  const duvo::FixedClock clock(duvo::Date{2026, 12, 11}, 10, 0);
  const Timer timer;
  const duvo::debit::UploadResult up = duvo::debit::WriteUploadOf(
      *data, kCompany, kCriteria, false, path, "BENCH", clock, [](const duvo::debit::UploadRow&) {});
  if (!up.ok) throw std::runtime_error(up.message);
  *records = up.records;
  return timer.Stop();
}

Timing ProgramImport(Connection& pub, const fs::path& db_path, const fs::path& path,
                     std::size_t* successes) {
  auto data = OpenData(db_path);
  const Timer timer;
  const duvo::debit::ResultImport imported =
      duvo::debit::ImportBankResult(pub, *data, path, nullptr);
  if (!imported.ok) throw std::runtime_error(imported.message);
  *successes = imported.successes;
  return timer.Stop();
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  std::vector<char> buf_a(1 << 16), buf_b(1 << 16);
  while (in_a && in_b) {
    in_a.read(buf_a.data(), static_cast<std::streamsize>(buf_a.size()));
    in_b.read(buf_b.data(), static_cast<std::streamsize>(buf_b.size()));
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(buf_a.begin(), buf_a.begin() + in_a.gcount(), buf_b.begin())) {
      return false;
    }
  }
  return !in_a && !in_b;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A fresh copy of the generated file, without the journal of any earlier run.
fs::path Fresh(const fs::path& generated, const fs::path& copy) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy.string() + suffix);
  fs::copy_file(generated, copy);
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  duvo::testing::TempDir dir;
  const duvo::db::MigrationContext context{"20261211"};
  const fs::path generated = dir / "Generated.db";
  auto start = Clock::now();
  {
    auto data = OpenData(generated);
    duvo::bench::GenerateWaitingDebits(*data, n);
    data->Scalar("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::cout << "generated " << n << " waiting records in " << Seconds(start) << " s" << std::endl;
  auto pub = duvo::db::OpenDatabase(duvo::db::DbKind::kPublic, dir / "Public.db", kKey, context,
                                    true);

  std::vector<Timing> bare_up, window_up, cli_up, bare_in, program_in, same_up, same_in, sql_up,
      sql_in, sql_up_no_check, sql_up_two;
  std::cout << std::fixed << std::setprecision(2);
  for (int run = 1; run <= runs; ++run) {
    std::size_t records = 0, cli_records = 0, successes = 0;
    bare_up.push_back(BareUpload(Fresh(generated, dir / "Bare.db"), dir / "bare.txt"));
    window_up.push_back(WindowUpload(Fresh(generated, dir / "Data01.db"), dir / "up.txt", &records));
    cli_up.push_back(
        CommandLineUpload(Fresh(generated, dir / "Cli.db"), dir / "cli.txt", &cli_records));
    fs::remove(dir / "Cli.db");
    const bool same_file = SameBytes(dir / "up.txt", dir / "cli.txt");
    duvo::bench::WriteBankAnswer(dir / "up.txt", dir / "result.txt");
    bare_in.push_back(BareImport(dir / "Bare.db", dir / "result.txt"));
    program_in.push_back(ProgramImport(*pub, dir / "Data01.db", dir / "result.txt", &successes));
    if (SameWrites()) {
      same_up.push_back(BareUpload(Fresh(generated, dir / "Bare.db"), dir / "bare.txt", true));
      same_in.push_back(BareImport(dir / "Bare.db", dir / "result.txt", true));
      std::cout << "run " << run << " bare loops with the program's writes: upload "
                << same_up.back().wall << " / " << same_up.back().cpu << ", import "
                << same_in.back().wall << " / " << same_in.back().cpu << std::endl;
    }
    if (SameSql()) {
      long sent = 0, stored = 0;
      sql_up.push_back(SameSqlUpload(Fresh(generated, dir / "Same.db"), dir / "same.txt", &sent));
      sql_in.push_back(SameSqlImport(dir / "Same.db", dir / "result.txt", &stored));
      fs::remove(dir / "Same.db");
      if (SqlParts()) {
        long unused = 0;
        const Timing no_check = SameSqlUpload(Fresh(generated, dir / "Same.db"), dir / "same.txt",
                                              &unused, Leave::kVerification);
        const Timing two = SameSqlUpload(Fresh(generated, dir / "Same.db"), dir / "same.txt",
                                         &unused, Leave::kSevenColumns);
        sql_up_no_check.push_back(no_check);
        sql_up_two.push_back(two);
        fs::remove(dir / "Same.db");
        std::cout << "run " << run << " the program's upload statements without the verification "
                  << no_check.wall << " / " << no_check.cpu << ", writing only the bare loop's "
                  << "two columns " << two.wall << " / " << two.cpu << std::endl;
      }
      std::cout << "run " << run << " bare loops with the program's statements: upload of "
                << sent << " records " << sql_up.back().wall << " / " << sql_up.back().cpu
                << ", import of " << stored << " answers " << sql_in.back().wall << " / "
                << sql_in.back().cpu << std::endl;
    }
    std::cout << "run " << run << " (wall s / processor s): upload of " << records
              << " records: window " << window_up.back().wall << " / " << window_up.back().cpu
              << ", command line " << cli_up.back().wall << " / " << cli_up.back().cpu << " ("
              << cli_records << " records, " << (same_file ? "same file" : "FILES DIFFER")
              << "), bare " << bare_up.back().wall << " / " << bare_up.back().cpu << "; import of "
              << successes << " successes " << program_in.back().wall << " / "
              << program_in.back().cpu << ", bare " << bare_in.back().wall << " / "
              << bare_in.back().cpu << std::endl;
  }
  auto median = [](const std::vector<Timing>& t, double Timing::*field) {
    std::vector<double> v;
    for (const Timing& x : t) v.push_back(x.*field);
    return Median(v);
  };
  auto print = [&](const char* what, const std::vector<Timing>& program,
                   const std::vector<Timing>& bare) {
    const double pw = median(program, &Timing::wall), bw = median(bare, &Timing::wall);
    const double pc = median(program, &Timing::cpu), bc = median(bare, &Timing::cpu);
    std::cout << what << std::setw(9) << pw << std::setw(9) << bw << std::setw(8)
              << std::setprecision(3) << pw / bw << std::setprecision(2) << std::setw(12) << pc
              << std::setw(9) << bc << std::setw(8) << std::setprecision(3) << pc / bc
              << std::setprecision(2) << "\n";
  };
  std::cout << "median of " << runs << " runs, " << n
            << " records    wall s: program   bare   ratio  processor s: program   bare   ratio\n";
  print("upload, window (list + write)   ", window_up, bare_up);
  print("upload, command line (one pass) ", cli_up, bare_up);
  print("result import                   ", program_in, bare_in);
  if (SameWrites()) {
    std::cout << "against bare loops storing what the program stores:\n";
    print("upload, command line (one pass) ", cli_up, same_up);
    print("result import                   ", program_in, same_in);
  }
  if (SameSql()) {
    std::cout << "against bare loops running the program's statements:\n";
    print("upload, command line (one pass) ", cli_up, sql_up);
    print("result import                   ", program_in, sql_in);
    std::cout << "the program's statements against the plain bare loops:\n";
    print("upload                          ", sql_up, bare_up);
    print("result import                   ", sql_in, bare_in);
  }
  if (SameSql() && SqlParts()) {
    std::cout << "the program's upload statements, parts left out, against the plain bare loop:\n";
    print("without the verification        ", sql_up_no_check, bare_up);
    print("writing only the two columns    ", sql_up_two, bare_up);
  }
  std::cout << "peak memory " << PeakMegabytes() << " MB\n";
  return 0;
}
