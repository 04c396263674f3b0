/*
 * Keeps the register of files written, imported or refused in the FILEREGISTER table and checks
 * files against it. RegisterFile takes the size and SHA-256 of the bytes and hands them with the
 * caller's facts to RegisterDigestedFile, which stamps the clock's time and inserts one row.
 * Listing and lookups read rows back through EntryOf, newest first; the digest lookups decide
 * whether a file was registered or imported before. The read-back helpers compare what was meant
 * to be written with what was parsed back, and a process-wide hook lets tests alter the bytes read
 * back.
 */
#include "core/file_register.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/pending_files.h"
#include "shared/strings.h"

namespace duvo {

namespace {

struct KindWord {
  const char* kind;
  const char* caption;
};
// The order here is the order FileKinds returns; a kind's caption is found by its code.
constexpr KindWord kKinds[] = {
    {kFileDebitUpload, "扣款上傳檔"}, {kFileDebitRemake, "重製扣款上傳檔"},
    {kFileDebitResult, "扣款回覆檔"}, {kFileAuthFile, "授權檔"},
    {kFileAuthRemake, "重製授權檔"},  {kFileAuthResult, "核印回覆檔"},
    {kFileAchDebit, "ACH扣款檔"},     {kFileAchAuth, "ACH授權檔"},
};

// Zero-padded, as in "2026-12-12 09:05:00", so comparing the text compares the times; the
// listing's bounds and ORDER BY FRTIME rely on this.
std::string TimeText(const LocalDateTime& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return buffer;
}

// "yyyy-mm-dd hh:mm:ss" as the clerk reads it: ROC "yyy/mm/dd hh:mm".
std::string RocMinuteText(const std::string& time) {
  // Shorter text is returned as it is. "2026-12-12 09:05:00" gives year 2026 - 1911 = 115, so
  // "115/12/12 09:05".
  if (time.size() < 16) return time;
  const int year = std::atoi(time.substr(0, 4).c_str()) - 1911;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%03d", year);
  return std::string(buffer) + "/" + time.substr(5, 2) + "/" + time.substr(8, 2) + " " +
         time.substr(11, 5);
}

// Shared by both SELECTs so that EntryOf finds every column it reads.
constexpr char kColumns[] =
    "FRINDEXKEY, FRKIND, FRNAME, FRPATH, FRSIZE, FRSHA256, FRBATCH, FRRECORDS, FRTOTAL, FRDATE, "
    "FRUSER, FRTIME, FROUTCOME, FRMESSAGE";

FileEntry EntryOf(const db::Row& r) {
  FileEntry e;
  e.id = r.Int("FRINDEXKEY");
  e.kind = r.Text("FRKIND");
  e.file = r.Text("FRNAME");
  e.path = r.Text("FRPATH");
  // Stored as a signed integer and turned back to unsigned here.
  e.size = static_cast<std::uint64_t>(r.Int("FRSIZE"));
  e.sha256 = r.Text("FRSHA256");
  e.batch = r.Text("FRBATCH");
  e.records = r.Int("FRRECORDS");
  e.total = r.Int("FRTOTAL");
  e.date = r.Text("FRDATE");
  e.user = r.Text("FRUSER");
  e.time = r.Text("FRTIME");
  e.outcome = r.Text("FROUTCOME");
  e.message = r.Text("FRMESSAGE");
  return e;
}

// Process-wide hook, empty until SetReadBackTamperForTest sets it; ReadBackBytes applies it on
// each read.
std::function<void(std::string&)>& Tamper() {
  static std::function<void(std::string&)> tamper;
  return tamper;
}

}  // namespace

const std::vector<std::string>& FileKinds() {
  static const std::vector<std::string> kinds = [] {
    std::vector<std::string> v;
    for (const KindWord& k : kKinds) v.emplace_back(k.kind);
    return v;
  }();
  return kinds;
}

// An unknown kind is shown as its code; FileOutcomeCaption does the same for outcomes.
std::string FileKindCaption(std::string_view kind) {
  for (const KindWord& k : kKinds) {
    if (kind == k.kind) return k.caption;
  }
  return std::string(kind);
}

std::string FileOutcomeCaption(std::string_view outcome) {
  if (outcome == kOutcomeWritten) return "已產生";
  if (outcome == kOutcomeImported) return "已匯入";
  if (outcome == kOutcomeRefused) return "已拒絕";
  return std::string(outcome);
}

const Clock& RegistrationClock(const FileRegistration& registration) {
  // Static, so the returned reference stays valid when the registration has no clock of its own.
  static const SystemClock system;
  return registration.clock ? *registration.clock : system;
}

FileEntry RegisterFile(db::Connection& data, const std::filesystem::path& path,
                       const FileFacts& facts, const Clock& clock,
                       const std::filesystem::path& bytes_at) {
  std::uint64_t size = 0;
  std::string sha256;
  // The digest comes from bytes_at when given, else from path; the row still records path. An
  // unreadable file is registered with size 0 and an empty digest, which FindRegisteredDigest
  // never matches and RegisteredFileUnchanged treats as changed.
  if (!DigestFile(bytes_at.empty() ? path : bytes_at, &size, &sha256)) {
    size = 0;
    sha256.clear();
  }
  return RegisterDigestedFile(data, path, facts, clock, size, sha256);
}

FileEntry RegisterDigestedFile(db::Connection& data, const std::filesystem::path& path,
                               const FileFacts& facts, const Clock& clock, std::uint64_t size,
                               const std::string& sha256) {
  FileEntry e;
  e.kind = facts.kind;
  e.file = path.filename().string();
  std::error_code ec;
  // The non-throwing form keeps registration going: on failure the path is stored as given,
  // lexically normalised either way.
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  e.path = (ec ? path : full).lexically_normal().string();
  e.size = size;
  e.sha256 = sha256;
  e.batch = facts.batch;
  e.records = facts.records;
  e.total = facts.total;
  e.date = facts.date;
  e.user = facts.user;
  e.time = TimeText(clock.Now());
  e.outcome = facts.outcome;
  e.message = facts.message;
  data.Execute(
      "INSERT INTO FILEREGISTER (FRKIND, FRNAME, FRPATH, FRSIZE, FRSHA256, FRBATCH, FRRECORDS, "
      "FRTOTAL, FRDATE, FRUSER, FRTIME, FROUTCOME, FRMESSAGE) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {e.kind, e.file, e.path, static_cast<long long>(e.size), e.sha256, e.batch,
       static_cast<long long>(e.records), static_cast<long long>(e.total), e.date, e.user, e.time,
       e.outcome, e.message});
  // Read right after the insert on the same connection, so it is the new row's key.
  e.id = data.LastInsertId();
  return e;
}

bool TryRegisterFile(db::Connection& data, const std::filesystem::path& path,
                     const FileFacts& facts, const Clock& clock) {
  // Only db::Error becomes false; any other exception reaches the caller.
  try {
    RegisterFile(data, path, facts, clock);
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

// facts is a copy, so the caller's outcome and message stay untouched; whether the row was written
// is not reported.
void RegisterRefusedFile(db::Connection& data, const std::filesystem::path& path, FileFacts facts,
                         const std::string& message, const Clock& clock) {
  facts.outcome = kOutcomeRefused;
  facts.message = message;
  (void)TryRegisterFile(data, path, facts, clock);
}

std::vector<FileEntry> ListRegisteredFiles(db::Connection& data, const FileFilter& filter) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM FILEREGISTER WHERE 1 = 1";
  db::Params params;
  if (!filter.kind.empty()) {
    sql += " AND FRKIND = ?";
    params.emplace_back(filter.kind);
  }
  // The time starts "yyyy-mm-dd": the day's bounds compare as text.
  auto day = [](const std::string& d) {
    // "20261212" becomes "2026-12-12"; a bound of any other length is used as given.
    return d.size() == 8 ? d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) : d;
  };
  if (!filter.from.empty()) {
    sql += " AND FRTIME >= ?";
    params.emplace_back(day(filter.from));
  }
  if (!filter.to.empty()) {
    sql += " AND FRTIME < ?";
    // '~' sorts after every character of a time, so "2026-12-12 23:59:59" < "2026-12-12~" while
    // "2026-12-13 00:00:00" is not.
    params.emplace_back(day(filter.to) + "~");  // after any time of that day
  }
  // Newest first; among rows with the same time, the higher key first.
  sql += " ORDER BY FRTIME DESC, FRINDEXKEY DESC";
  std::vector<FileEntry> rows;
  data.QueryEach(sql, params, [&rows](const db::Row& r) {
    rows.push_back(EntryOf(r));
    return true;
  });
  return rows;
}

std::optional<FileEntry> FindRegisteredDigest(db::Connection& data, const std::string& sha256,
                                              bool imported_only) {
  // An empty digest, as stored for an unreadable file, never matches.
  if (sha256.empty()) return std::nullopt;
  std::string sql = std::string("SELECT ") + kColumns + " FROM FILEREGISTER WHERE FRSHA256 = ?";
  db::Params params{sha256};
  if (imported_only) {
    sql += " AND FROUTCOME = ?";
    params.emplace_back(kOutcomeImported);
  }
  sql += " ORDER BY FRTIME DESC, FRINDEXKEY DESC";
  // QueryOne takes the first row, so the newest registration wins.
  std::unique_ptr<db::Row> row = data.QueryOne(sql, params);
  if (!row) return std::nullopt;
  return EntryOf(*row);
}

FileCheck VerifyRegisteredFile(db::Connection& data, const std::filesystem::path& path) {
  FileCheck check;
  std::uint64_t size = 0;
  std::string digest;
  // An unreadable file returns the check as constructed, without a lookup.
  if (!DigestFile(path, &size, &digest)) return check;
  // Any outcome counts here, not only imports.
  check.entry = FindRegisteredDigest(data, digest, false);
  check.match = check.entry.has_value();
  return check;
}

bool RegisteredFileUnchanged(const FileEntry& entry) {
  std::uint64_t size = 0;
  std::string digest;
  // A row without a digest never counts as unchanged; otherwise the file now at the recorded path
  // must have the same size and digest.
  return !entry.sha256.empty() && DigestFile(entry.path, &size, &digest) && size == entry.size &&
         digest == entry.sha256;
}

std::optional<std::string> SecondImportQuestion(db::Connection& data,
                                                const std::filesystem::path& path) {
  std::uint64_t size = 0;
  std::string digest;
  if (!DigestFile(path, &size, &digest)) return std::nullopt;
  // Only an earlier import raises the question; a file that was only written or refused does not.
  const std::optional<FileEntry> before = FindRegisteredDigest(data, digest, true);
  if (!before) return std::nullopt;
  return "此檔案已於 " + RocMinuteText(before->time) + " 由 " + before->user +
         " 匯入，是否再次匯入？";
}

std::optional<std::string> ReadBackBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The whole file as raw bytes; a stream error makes it unreadable.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  // With a hook set, the bytes are altered before any comparison sees them.
  if (Tamper()) Tamper()(bytes);
  return bytes;
}

bool ReadBackTampered() { return static_cast<bool>(Tamper()); }

std::string ReadBackUnreadable(const std::string& why) {
  return "檔案讀回檢查失敗：" + why + "，檔案未拷貝。";
}

// Checks in a fixed order and reports only the first difference: item count, then each item's key
// and amount in order with a 1-based position, then the trailer's count and total. With 3 items
// meant and 2 found, the count is reported before any item is compared.
std::optional<std::string> CompareReadBack(const ReadBackContent& meant,
                                           const ReadBackContent& found) {
  auto differs = [](const std::string& what) {
    return std::optional<std::string>("檔案讀回檢查不符：" + what + "，檔案未拷貝。");
  };
  if (found.items.size() != meant.items.size()) {
    return differs("明細筆數 " + std::to_string(found.items.size()) + "，應為 " +
                   std::to_string(meant.items.size()));
  }
  for (std::size_t i = 0; i < meant.items.size(); ++i) {
    const ReadBackItem& m = meant.items[i];
    const ReadBackItem& f = found.items[i];
    const std::string where = "第 " + std::to_string(i + 1) + " 筆明細";
    if (f.key != m.key) return differs(where + "序號 " + f.key + "，應為 " + m.key);
    if (f.amount != m.amount) {
      return differs(where + "金額 " + std::to_string(f.amount) + "，應為 " +
                     std::to_string(m.amount));
    }
  }
  if (found.count != meant.count) {
    return differs("尾筆總筆數 " + std::to_string(found.count) + "，應為 " +
                   std::to_string(meant.count));
  }
  if (found.total != meant.total) {
    return differs("尾筆總金額 " + std::to_string(found.total) + "，應為 " +
                   std::to_string(meant.total));
  }
  return std::nullopt;
}

// An empty function removes the hook.
void SetReadBackTamperForTest(std::function<void(std::string&)> tamper) {
  Tamper() = std::move(tamper);
}

}  // namespace duvo
