#include "setup/backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "core/fail_point.h"
#include "core/sha256.h"
#include "core/statements.h"
#include "setup/startup.h"
#include "setup/db_maintenance.h"
#include "setup/installation.h"
#include "setup/server_settings.h"
#include "shared/atomic_file.h"
#include "shared/config_file.h"
#include "shared/private_file.h"

namespace duvo {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kBlock = 1 << 20;

std::string FileSha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Sha256 sha;
  std::vector<char> buffer(kBlock);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    sha.Add(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  return sha.Hex();
}

bool Cancelled(const BackupProgress& progress) {
  return progress.cancel != nullptr && progress.cancel->load();
}

// A folder of the program's own next to the files it works on, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder(const fs::path& parent, const char* prefix) {
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("無法建立暫存資料夾於 " + parent.string() + "：" +
                               std::strerror(errno));
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

nlohmann::ordered_json ManifestJson(const ArchiveManifest& m) {
  nlohmann::ordered_json j;
  j["format"] = 1;
  j["file"] = m.file;
  j["size"] = m.size;
  j["sha256"] = m.sha256;
  j["schema_version"] = m.schema_version;
  j["program_version"] = m.program_version;
  j["company_id"] = m.company_id;
  j["company_name"] = m.company_name;
  j["date"] = m.date;
  j["encrypted"] = m.encrypted;
  return j;
}

bool ParseManifest(const std::string& text, ArchiveManifest* m) {
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    m->file = j.at("file").get<std::string>();
    m->size = j.at("size").get<std::uint64_t>();
    m->sha256 = j.at("sha256").get<std::string>();
    m->schema_version = j.at("schema_version").get<int>();
    m->program_version = j.at("program_version").get<std::string>();
    m->company_id = j.at("company_id").get<std::string>();
    m->company_name = j.at("company_name").get<std::string>();
    m->date = j.at("date").get<std::string>();
    m->encrypted = j.at("encrypted").get<bool>();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// --- Writing: the archive's bytes cut into segment files -------------------------------------

// The segments are made in a folder of their own in the target and take their names only once
// they have been read back, so a failed run leaves an earlier archive of the day as it was. On a
// removable drive that fills up, the segment being written ends there, goes into place, and the
// user is asked for the next medium, where the archive goes on with the next segment.
struct SegmentWriter {
  fs::path target;  // the backup folder
  fs::path folder;  // the folder the segments are made in, inside the target
  std::string base;
  std::uint64_t segment_size = kDefaultSegmentSize;
  bool removable = false;
  const BackupMedium* medium = nullptr;
  const BackupProgress* progress = nullptr;
  bool changed_medium = false;
  int fd = -1;
  std::uint64_t in_segment = 0;
  std::vector<SegmentInfo> segments;
  std::vector<Sha256> hashes;
  // Whether each segment is hashed as it is written. Needed only where the segments are read
  // back one by one (across media); otherwise the reading back of the whole archive hashes them.
  bool hash = true;
  std::size_t placed = 0;  // segments already in the backup folder (earlier media)
  // Those of them placed on the medium now in the drive, and the earlier files of their names
  // they stand in for (kept aside under a hidden name): a run that stops there takes its
  // segments off it again and puts those back, leaving the medium as it was.
  std::size_t placed_here = 0;
  std::vector<std::pair<fs::path, fs::path>> set_aside;  // (name, hidden name)
  std::vector<std::pair<fs::path, fs::path>> set_aside_before;  // on the media before
  std::string error;

  SegmentWriter() = default;
  SegmentWriter(const SegmentWriter&) = delete;
  SegmentWriter& operator=(const SegmentWriter&) = delete;
  ~SegmentWriter() {
    if (fd >= 0) ::close(fd);
    DropStaging();
  }

  bool MakeStaging() {
    std::string pattern = (target / ".duvo-backup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      error = "無法建立暫存資料夾於 " + target.string() + "：" + std::strerror(errno);
      return false;
    }
    folder = pattern;
    return true;
  }
  void DropStaging() {
    if (folder.empty()) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
    folder.clear();
  }

  bool OpenNext() {
    const std::string name = SegmentName(base, static_cast<int>(segments.size()) + 1);
    fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = "無法建立 " + (folder / name).string() + "：" + std::strerror(errno);
      return false;
    }
    segments.push_back(SegmentInfo{name, 0, ""});
    hashes.emplace_back();
    in_segment = 0;
    return true;
  }

  bool CloseCurrent() {
    if (fd < 0) return true;
    bool ok = ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    fd = -1;
    if (hash) segments.back().sha256 = hashes.back().Hex();
    if (!ok && error.empty()) error = "無法寫入 " + segments.back().name + "：" + std::strerror(errno);
    return ok;
  }

  // Moves the finished segments not yet placed into the backup folder; with `read_back`, each is
  // read back first and must be as it was written.
  // With `keep_earlier`, an earlier file of a segment's name is set aside, not replaced.
  bool PutInPlace(bool read_back, bool keep_earlier = false) {
    std::error_code ec;
    for (; placed < segments.size(); ++placed) {
      const SegmentInfo& segment = segments[placed];
      if (read_back && FileSha256(folder / segment.name) != segment.sha256) {
        error = "備份檔檢查失敗：" + segment.name;
        return false;
      }
      const fs::path name = target / segment.name;
      if (keep_earlier && fs::exists(fs::symlink_status(name, ec))) {
        const fs::path hidden = target / (".duvo-earlier-" + segment.name);
        fs::rename(name, hidden, ec);
        if (ec) {
          error = "無法寫入 " + name.string() + "：" + ec.message();
          return false;
        }
        set_aside.emplace_back(name, hidden);
      }
      fs::rename(folder / segment.name, name, ec);
      if (ec) {
        error = "無法寫入 " + (target / segment.name).string() + "：" + ec.message();
        return false;
      }
    }
    return true;
  }

  // The removable medium is full: what is written stays on it and the user puts in the next.
  bool ChangeMedium() {
    if (fd >= 0 && in_segment == 0) {
      // Nothing of this segment fits here: it starts on the next medium.
      ::close(fd);
      fd = -1;
      ::unlink((folder / segments.back().name).c_str());
      segments.pop_back();
      hashes.pop_back();
    }
    if (!CloseCurrent() || !PutInPlace(true, true)) {
      TakeBackFromMedium();
      return false;
    }
    DropStaging();
    SyncFolder(target);
    const int number = static_cast<int>(segments.size()) + 1;
    if (progress == nullptr || !progress->next_medium ||
        !progress->next_medium(target, SegmentName(base, number), number)) {
      // Refused or given up with this medium still in the drive (the earlier ones are out of
      // reach): it gets back what it held.
      TakeBackFromMedium();
      SyncFolder(target);
      error = kCancelledText;
      return false;
    }
    // Those set aside stay on the medium taken out, as hidden files; out of the drive they are
    // out of reach, and with the same medium still in they go once the archive is whole.
    placed_here = placed;
    set_aside_before.insert(set_aside_before.end(), set_aside.begin(), set_aside.end());
    set_aside.clear();
    changed_medium = true;
    return MakeStaging();
  }

  void TakeBackFromMedium() {
    std::error_code ec;
    for (std::size_t i = placed_here; i < placed; ++i) fs::remove(target / segments[i].name, ec);
    for (auto it = set_aside.rbegin(); it != set_aside.rend(); ++it) {
      fs::rename(it->second, it->first, ec);
    }
    set_aside.clear();
  }

  // The archive is whole: the earlier files set aside that are still at hand go.
  void DropSetAside() {
    std::error_code ec;
    for (const auto* list : {&set_aside_before, &set_aside}) {
      for (const auto& [name, hidden] : *list) fs::remove(hidden, ec);
    }
    set_aside.clear();
    set_aside_before.clear();
  }

  std::uint64_t Room() const {
    return medium && medium->free_bytes ? medium->free_bytes(target) : FreeBytes(target);
  }

  la_ssize_t Write(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    std::size_t left = n;
    while (left > 0) {
      if (fd < 0 || in_segment >= segment_size) {
        if (!CloseCurrent() || !OpenNext()) return -1;
      }
      std::size_t room = static_cast<std::size_t>(
          std::min<std::uint64_t>(segment_size - in_segment, left));
      if (removable) {
        const std::uint64_t free = Room();
        if (free == 0) {
          if (!ChangeMedium()) return -1;
          continue;
        }
        room = static_cast<std::size_t>(std::min<std::uint64_t>(room, free));
      }
      const ssize_t done = ::write(fd, p, room);
      if (done < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOSPC && removable) {
          if (!ChangeMedium()) return -1;
          continue;
        }
        error = "無法寫入 " + segments.back().name + "：" + std::strerror(errno);
        return -1;
      }
      if (hash) hashes.back().Add(p, static_cast<std::size_t>(done));
      segments.back().size += static_cast<std::uint64_t>(done);
      in_segment += static_cast<std::uint64_t>(done);
      p += done;
      left -= static_cast<std::size_t>(done);
    }
    return static_cast<la_ssize_t>(n);
  }

  static la_ssize_t WriteCallback(struct archive*, void* self, const void* data, size_t n) {
    return static_cast<SegmentWriter*>(self)->Write(data, n);
  }
  static int CloseCallback(struct archive*, void* self) {
    return static_cast<SegmentWriter*>(self)->CloseCurrent() ? ARCHIVE_OK : ARCHIVE_FATAL;
  }
};

std::string ArchiveError(struct archive* a, const std::string& fallback) {
  const char* text = archive_error_string(a);
  return text && *text ? std::string(text) : fallback;
}

// Writes the database file and its manifest as one archive; the manifest's checksum is taken on
// the way (one pass over the file). False with the reason.
bool WriteArchive(const fs::path& db_file, ArchiveManifest& manifest, SegmentWriter& writer,
                  const BackupProgress& progress, std::string* error) {
  struct archive* a = archive_write_new();
  std::unique_ptr<struct archive, int (*)(struct archive*)> guard(a, archive_write_free);
  // zstd at its fastest level: an encrypted database does not compress at all, and a plain one
  // shrinks almost as much as at the higher levels.
  if (archive_write_add_filter_zstd(a) != ARCHIVE_OK ||
      archive_write_set_filter_option(a, "zstd", "compression-level", "1") != ARCHIVE_OK ||
      archive_write_set_format_pax_restricted(a) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK) {
    *error = ArchiveError(a, "無法建立壓縮檔");
    return false;
  }
  if (archive_write_open2(a, &writer, nullptr, SegmentWriter::WriteCallback,
                          SegmentWriter::CloseCallback, nullptr) != ARCHIVE_OK) {
    *error = writer.error.empty() ? ArchiveError(a, "無法建立壓縮檔") : writer.error;
    return false;
  }
  auto fail = [&](const std::string& fallback) {
    *error = !writer.error.empty() ? writer.error : ArchiveError(a, fallback);
    return false;
  };
  const std::time_t now = std::time(nullptr);
  auto add_header = [&](const std::string& name, std::uint64_t size) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0600);
    archive_entry_set_mtime(entry, now, 0);
    const int rc = archive_write_header(a, entry);
    archive_entry_free(entry);
    return rc == ARCHIVE_OK;
  };
  if (!add_header(manifest.file, manifest.size)) return fail("無法寫入壓縮檔");
  std::ifstream in(db_file, std::ios::binary);
  if (!in) {
    *error = "無法讀取 " + db_file.string();
    return false;
  }
  std::vector<char> buffer(kBlock);
  std::uint64_t done = 0;
  Sha256 sha;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    sha.Add(buffer.data(), n);
    if (Cancelled(progress)) {
      *error = kCancelledText;
      return false;
    }
    if (archive_write_data(a, buffer.data(), n) != static_cast<la_ssize_t>(n)) {
      return fail("無法寫入壓縮檔");
    }
    done += n;
    if (progress.percent && manifest.size > 0) {
      progress.percent(static_cast<int>(done * 80 / manifest.size));
    }
  }
  if (done != manifest.size) {
    *error = "資料庫快照大小不符：" + db_file.string();
    return false;
  }
  manifest.sha256 = sha.Hex();
  const std::string text = ManifestJson(manifest).dump(2) + "\n";
  if (!add_header(kManifestEntry, text.size()) ||
      archive_write_data(a, text.data(), text.size()) != static_cast<la_ssize_t>(text.size())) {
    return fail("無法寫入壓縮檔");
  }
  if (archive_write_close(a) != ARCHIVE_OK) return fail("無法完成壓縮檔");
  return true;
}

// --- Reading: the segments one after the other, as one stream ---------------------------------

struct SegmentReader {
  fs::path folder;
  std::string base;
  const BackupProgress* progress = nullptr;
  std::uint64_t total = 0;  // bytes of the segments found at the start (for the percentage)
  std::uint64_t consumed = 0;
  int number = 0;
  int missing = 0;  // the segment found missing at the end, once the reader got there
  int fd = -1;
  std::vector<char> buffer = std::vector<char>(kBlock);
  std::vector<SegmentInfo> segments;
  std::vector<Sha256> hashes;
  std::string error;

  bool OpenNext() {
    const int next = number + 1;
    const std::string name = SegmentName(base, next);
    fd = ::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // The archive ends here; whether it should have gone on shows in the stream.
      missing = next;
      return false;
    }
    number = next;
    segments.push_back(SegmentInfo{name, 0, ""});
    hashes.emplace_back();
    return true;
  }

  la_ssize_t Read(const void** out) {
    if (progress != nullptr && Cancelled(*progress)) {
      error = kCancelledText;
      return -1;
    }
    for (;;) {
      if (fd < 0 && !OpenNext()) return 0;
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error = "無法讀取 " + segments.back().name + "：" + std::strerror(errno);
        return -1;
      }
      if (n == 0) {
        ::close(fd);
        fd = -1;
        segments.back().sha256 = hashes.back().Hex();
        continue;
      }
      hashes.back().Add(buffer.data(), static_cast<std::size_t>(n));
      segments.back().size += static_cast<std::uint64_t>(n);
      consumed += static_cast<std::uint64_t>(n);
      if (progress != nullptr && progress->percent && total > 0) {
        progress->percent(static_cast<int>(std::min<std::uint64_t>(consumed * 100 / total, 100)));
      }
      *out = buffer.data();
      return n;
    }
  }

  void Close() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
      segments.back().sha256 = hashes.back().Hex();
    }
  }

  static la_ssize_t ReadCallback(struct archive*, void* self, const void** out) {
    return static_cast<SegmentReader*>(self)->Read(out);
  }
  static int CloseCallback(struct archive*, void* self) {
    static_cast<SegmentReader*>(self)->Close();
    return ARCHIVE_OK;
  }
};

std::uint64_t SegmentsSize(const fs::path& folder, const std::string& base) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (int n = 1;; ++n) {
    const auto size = fs::file_size(folder / SegmentName(base, n), ec);
    if (ec) break;
    total += size;
  }
  return total;
}

// A consistent, still encrypted copy of a database, taken while others may go on working.
void TakeSnapshot(const fs::path& source, const std::string& key, const fs::path& target) {
  db::SnapshotSqlite(source, key, target);
}

db::DbKind KindOf(const std::string& id) {
  return id == kPublicBackupId ? db::DbKind::kPublic : db::DbKind::kData;
}

std::string CompanyNameOf(const AppState& state, const std::string& key, const std::string& id) {
  if (id == kPublicBackupId) return "公用資料庫";
  try {
    auto pub = db::OpenSqlite(state.PublicDbPath, db::SqliteOptions{key});
    return pub->Scalar("SELECT CONAME FROM Company WHERE COID = ?", {id}).AsText();
  } catch (const db::Error&) {
    return "";
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Copies an archive's segments from removable media into `local`, medium after medium, until the
// copy reads as a whole archive. False with the reason (kCancelledText when the user stopped).
bool CopyFromMedia(const fs::path& folder, const std::string& base, const fs::path& local,
                   const BackupProgress& progress, std::string* error) {
  std::error_code ec;
  fs::create_directories(local);
  int next = 1;
  for (;;) {
    while (fs::exists(folder / SegmentName(base, next), ec)) {
      if (Cancelled(progress)) {
        *error = kCancelledText;
        return false;
      }
      fs::copy_file(folder / SegmentName(base, next), local / SegmentName(base, next),
                    fs::copy_options::overwrite_existing);
      ++next;
    }
    if (next > 1) {
      const VerifyResult check = VerifyArchive(local, base);
      if (check.ok) return true;
      if (!check.cut_short) {
        *error = check.error;
        return false;
      }
      if (!progress.next_medium) {
        *error = check.error;
        return false;
      }
    } else if (!progress.next_medium) {
      *error = "找不到 " + SegmentName(base, 1);
      return false;
    }
    if (!progress.next_medium(folder, SegmentName(base, next), next)) {
      *error = kCancelledText;
      return false;
    }
  }
}

VerifyResult ReadArchive(const fs::path& folder, const std::string& base_name,
                         const fs::path* extract_to, const BackupProgress& progress,
                         const fs::path* same_as);

fs::path RestoreJournalPath(const fs::path& app_dir) { return app_dir / kRestoreJournalName; }

// The journal of a swap about to start: the scratch folder (by its name in the installation
// folder: the installation may be reached under another path at the next start) and the files.
bool WriteRestoreJournal(const fs::path& app_dir, const fs::path& scratch,
                         const std::vector<std::string>& files, std::string* error) {
  nlohmann::ordered_json j;
  j["scratch"] = scratch.filename().string();
  j["files"] = files;
  if (!WriteFileAtomically(RestoreJournalPath(app_dir), j.dump() + "\n", error)) return false;
  SyncFolder(app_dir);
  return true;
}

}  // namespace

bool IsOnRemovableDrive(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  std::error_code ec;
  // No block device behind a tmpfs, an overlay or a network share: none of them is removable.
  fs::path device = fs::canonical("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                                      std::to_string(minor(st.st_dev)),
                                  ec);
  if (ec) return false;
  if (fs::exists(device / "partition", ec)) device = device.parent_path();
  std::ifstream in(device / "removable");
  char flag = '0';
  in >> flag;
  return flag == '1' || device.string().find("/usb") != std::string::npos;
}

std::uint64_t FreeBytes(const fs::path& folder) {
  constexpr std::uint64_t kReserve = 64 * 1024;
  struct statvfs fs_info {};
  if (::statvfs(folder.c_str(), &fs_info) != 0) return 0;
  const std::uint64_t free =
      static_cast<std::uint64_t>(fs_info.f_bavail) * static_cast<std::uint64_t>(fs_info.f_frsize);
  return free > kReserve ? free - kReserve : 0;
}

bool FinishInterruptedRestore(const fs::path& app_dir, std::string* notice, std::string* error) {
  const fs::path journal = RestoreJournalPath(app_dir);
  std::error_code ec;
  if (!fs::exists(journal, ec)) return true;
  std::string text;
  fs::path scratch;
  std::vector<std::string> files;
  try {
    if (!ReadWholeFile(journal, &text)) throw std::runtime_error("無法讀取");
    const nlohmann::json j = nlohmann::json::parse(text);
    const std::string folder = j.at("scratch").get<std::string>();
    files = j.at("files").get<std::vector<std::string>>();
    // Only names of the program's own making are followed.
    auto plain = [](const std::string& name) {
      return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
    };
    if (!StartsWith(folder, ".restore-") || !plain(folder) ||
        !std::all_of(files.begin(), files.end(), plain)) {
      throw std::runtime_error("內容不符");
    }
    scratch = app_dir / folder;
  } catch (const std::exception& e) {
    *error = "回存記錄檔 " + journal.string() + " 有誤（" + e.what() + "），請洽系統管理人員";
    return false;
  }
  try {
    // A file whose restored copy still waits in the scratch folder has not been swapped yet:
    // the installation's file (if still there) goes aside with its journals, the copy comes in.
    const fs::path fresh = scratch / "new";
    const fs::path former = scratch / "old";
    for (const std::string& file : files) {
      if (!fs::exists(fresh / file, ec)) continue;
      fs::create_directories(former);
      const fs::path target = app_dir / file;
      for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path path = target.string() + suffix;
        const fs::path aside = former / (file + suffix);
        if (fs::exists(path, ec) && !fs::exists(aside, ec)) fs::rename(path, aside);
        // A journal left of a file already put aside belongs to no file now.
        if (std::string(suffix) != "" && fs::exists(path, ec)) fs::remove(path);
      }
      fs::rename(fresh / file, target);
    }
    SyncFolder(app_dir);
  } catch (const std::exception& e) {
    *error = std::string("上次中斷的回存作業無法完成：") + e.what() + "，請洽系統管理人員";
    return false;
  }
  fs::remove(journal, ec);
  fs::remove_all(scratch, ec);
  SyncFolder(app_dir);
  *notice = "上次的資料庫回存作業中斷，已於啟動時完成回存。";
  return true;
}

bool ReopenSession(Session& session, const Clock& clock, std::string* message) {
  AppState& state = session.state;
  const db::MigrationContext context{clock.TodayAD()};
  try {
    session.connectionPublic =
        db::OpenDatabase(db::DbKind::kPublic, state.PublicDbPath, session.db_key, context);
    if (!state.CompanyID.empty()) {
      if (!OpenCompanyDatabase(session, clock, message)) return false;
    } else {
      session.connectionData =
          db::OpenDatabase(db::DbKind::kData, state.DataDbPath, session.db_key, context);
    }
    const fs::path work = (state.WorkDir.empty() ? state.AppDir : state.WorkDir) / kWorkDbName;
    session.connectionWork = db::OpenDatabase(db::DbKind::kWork, work, session.db_key, context);
    if (!state.CompanyID.empty()) {
      std::unique_ptr<db::Row> row = session.connectionPublic->QueryOne(
          "SELECT CONAME, COCPNO, COCPNO2 FROM Company WHERE COID = ?", {state.CompanyID});
      if (row) {
        state.CompanyName = row->Text("CONAME");
        state.CompanyCode = row->Text("COCPNO");
        state.CompanyCode2 = row->Text("COCPNO2");
      }
      CustomerLists lists = BuildCustomerLists(*session.connectionData);
      state.CustomerByID = std::move(lists.by_id);
      state.CustomerByName = std::move(lists.by_name);
    }
  } catch (const db::Error& e) {
    *message = e.what();
    return false;
  }
  return true;
}

bool CompanyWantsExitBackup(db::Connection& pub, const std::string& company_id) {
  std::unique_ptr<db::Row> row =
      pub.QueryOne("SELECT COBACKUP FROM Company WHERE COID = ?", {company_id});
  return row && row->Bool("COBACKUP");
}

std::string Sha256Hex(const std::string& bytes) {
  Sha256 sha;
  sha.Add(bytes.data(), bytes.size());
  return sha.Hex();
}

fs::path BackupIniPath(const AppState& state) {
  return (state.WorkDir.empty() ? state.AppDir : state.WorkDir) / kBackupIniName;
}

BackupSettings ReadBackupSettings(const AppState& state) {
  const ConfigFile file(BackupIniPath(state));
  BackupSettings settings;
  if (!file.Exists()) return settings;
  settings.path = file.Read("BackupPath").value;
  settings.date = file.Read("BackupDate").value;
  return settings;
}

bool WriteBackupSettings(const AppState& state, const BackupSettings& settings,
                         std::string* error) {
  const ConfigFile file(BackupIniPath(state));
  if (!file.Exists()) {
    // A new file starts with its three lines, the last one without a line end.
    std::string made_error;
    if (!WriteFileAtomically(file.path(), "[BackupPath] =\r\n[BackupDate] =\r\n[PicturePath] =",
                             &made_error)) {
      if (error) *error = made_error;
      return false;
    }
  }
  IniWrite written = file.Write({{"BackupPath", settings.path}, {"BackupDate", settings.date}});
  if (!written.ok && error) *error = written.message;
  return written.ok;
}

std::string BackupDateText(const std::string& today_roc) {
  if (today_roc.size() != 7) return today_roc;
  std::string text = today_roc.substr(0, 3) + "/" + today_roc.substr(3, 2) + "/" +
                     today_roc.substr(5, 2);
  if (text[0] == '0') text.erase(0, 1);
  return text;
}

fs::path DefaultBackupFolder(const AppState& state) {
  const BackupSettings settings = ReadBackupSettings(state);
  if (!settings.path.empty()) return settings.path;
  return state.AppDir / "BAK";
}

bool MakeDefaultBackupFolder(const AppState& state, const fs::path& folder, std::string* error) {
  std::error_code ec;
  if (!ReadBackupSettings(state).path.empty() || folder != state.AppDir / "BAK" ||
      fs::exists(folder, ec)) {
    return true;
  }
  // The group first, the wider mode after, as for the private files themselves.
  bool ok = ::mkdir(folder.c_str(), 0700) == 0;
  if (ok) {
    if (std::optional<gid_t> group = PrivateFileGroup()) {
      ok = ::chown(folder.c_str(), static_cast<uid_t>(-1), *group) == 0 &&
           ::chmod(folder.c_str(), 0750) == 0;
    }
  }
  if (!ok && error) *error = "無法建立資料夾 " + folder.string() + "：" + std::strerror(errno);
  return ok;
}

std::string BackupFileName(const std::string& id) {
  return id == kPublicBackupId ? std::string(kPublicDbName) : CompanyDbName(id);
}

std::string ArchiveBaseName(const std::string& id, const std::string& date_ad) {
  return (id == kPublicBackupId ? std::string("Public") : "Data" + id) + date_ad;
}

std::string SegmentName(const std::string& base, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", number);
  return base + "." + digits;
}

BackupResult BackupDatabases(const AppState& state, const BackupRequest& request,
                             const BackupProgress& progress) {
  BackupResult result;
  std::error_code ec;
  if (DatabasesOnServer(state.AppDir)) {
    result.error = kBackupOnServerRefusal;
    return result;
  }
  if (request.folder.empty() || !fs::is_directory(request.folder, ec)) {
    result.error = "這個路徑錯誤!";
    return result;
  }
  const bool removable = request.medium.removable ? request.medium.removable(request.folder)
                                                  : IsOnRemovableDrive(request.folder);
  try {
    // The snapshots wait beside the databases (the same disk, and as private as they are).
    ScratchFolder snapshots(state.AppDir, ".backup-");
    for (const std::string& id : request.ids) {
      const std::string file = BackupFileName(id);
      const std::string base = ArchiveBaseName(id, request.date_ad);
      if (progress.file) progress.file(file);
      const fs::path source = state.AppDir / file;
      if (!fs::exists(source, ec)) {
        result.error = "資料庫檔案不存在：" + source.string();
        return result;
      }
      const fs::path snapshot = snapshots.path() / file;
      TakeSnapshot(source, request.key, snapshot);
      ArchiveManifest manifest;
      manifest.file = file;
      {
        auto copy = db::OpenSqlite(snapshot, db::SqliteOptions{request.key});
        manifest.schema_version = db::ReadSchemaVersion(*copy);
      }
      // Measured after that opening, which may still set the file's journal mode.
      manifest.size = fs::file_size(snapshot);
      manifest.program_version = ProgramVersion();
      manifest.company_id = id;
      manifest.company_name = CompanyNameOf(state, request.key, id);
      manifest.date = request.date_ad;
      manifest.encrypted = !request.key.empty();

      SegmentWriter writer;
      writer.target = request.folder;
      writer.base = base;
      writer.segment_size = std::max<std::uint64_t>(request.segment_size, 1024);
      writer.removable = removable;
      writer.hash = removable;
      writer.medium = &request.medium;
      writer.progress = &progress;
      std::string error;
      if (!writer.MakeStaging() || !WriteArchive(snapshot, manifest, writer, progress, &error)) {
        if (error.empty()) error = writer.error;
        writer.CloseCurrent();
        result.cancelled = error == kCancelledText;
        result.error = error;
        return result;
      }
      if (!writer.changed_medium) {
        // All on one medium: read back whole, as a restore will read it, the database in it
        // compared with the snapshot it came from.
        VerifyResult check = ReadArchive(writer.folder, base, nullptr, {}, &snapshot);
        if (!check.ok) {
          result.error = "備份檔檢查失敗：" + check.error;
          return result;
        }
        for (std::size_t i = 0; i < writer.segments.size(); ++i) {
          if (check.archive.segments.size() != writer.segments.size() ||
              check.archive.segments[i].size != writer.segments[i].size ||
              (writer.hash && check.archive.segments[i].sha256 != writer.segments[i].sha256)) {
            result.error = "備份檔檢查失敗：" + writer.segments[i].name;
            return result;
          }
        }
        // The checksums of the segments as they read back.
        if (!writer.hash) writer.segments = check.archive.segments;
      }
      // Across media each segment is read back on its own (the earlier media are out).
      if (!writer.PutInPlace(writer.changed_medium)) {
        result.error = writer.error;
        return result;
      }
      // Segments of an earlier, longer archive of the same name would read as its continuation.
      // They go only once the new segments are all in: a rename failing half way must not
      // leave the earlier archive cut short as well.
      for (int n = static_cast<int>(writer.segments.size()) + 1;; ++n) {
        if (!fs::remove(request.folder / SegmentName(base, n), ec)) break;
      }
      writer.DropSetAside();
      SyncFolder(request.folder);
      if (progress.percent) progress.percent(100);
      ArchiveInfo info;
      info.id = id;
      info.base_name = base;
      info.segments = writer.segments;
      info.manifest = manifest;
      result.archives.push_back(std::move(info));
      fs::remove(snapshot, ec);
    }
  } catch (const std::exception& e) {
    result.error = e.what();
    return result;
  }
  result.ok = true;
  return result;
}

VerifyResult VerifyArchive(const fs::path& folder, const std::string& base_name,
                           const fs::path* extract_to, const BackupProgress& progress) {
  return ReadArchive(folder, base_name, extract_to, progress, nullptr);
}

namespace {

// VerifyArchive; with `same_as`, the database in the archive must be that file byte for byte (a
// backup reading back what it has just written from it, whose checksum went into the manifest
// on the way), instead of hashing it again.
VerifyResult ReadArchive(const fs::path& folder, const std::string& base_name,
                         const fs::path* extract_to, const BackupProgress& progress,
                         const fs::path* same_as) {
  VerifyResult result;
  result.archive.base_name = base_name;
  std::error_code ec;
  if (!fs::exists(folder / SegmentName(base_name, 1), ec)) {
    result.error = "找不到 " + SegmentName(base_name, 1);
    return result;
  }
  SegmentReader reader;
  reader.folder = folder;
  reader.base = base_name;
  reader.progress = &progress;
  reader.total = SegmentsSize(folder, base_name);
  struct archive* a = archive_read_new();
  std::unique_ptr<struct archive, int (*)(struct archive*)> guard(a, archive_read_free);
  archive_read_support_filter_zstd(a);
  archive_read_support_format_tar(a);
  auto fail = [&](const std::string& fallback) {
    result.cut_short = reader.error.empty() && reader.missing > 0;
    result.error = !reader.error.empty() ? reader.error : ArchiveError(a, fallback);
    if (result.error.find(kCancelledText) == std::string::npos) {
      result.error = base_name + "：" + result.error;
    }
    return result;
  };
  if (archive_read_open2(a, &reader, nullptr, SegmentReader::ReadCallback, nullptr,
                         SegmentReader::CloseCallback) != ARCHIVE_OK) {
    return fail("無法讀取備份檔");
  }
  std::string db_name;
  std::uint64_t db_size = 0;
  std::string db_sha;
  bool same = false;
  std::string manifest_text;
  bool have_manifest = false;
  std::vector<char> buffer(kBlock);
  struct archive_entry* entry = nullptr;
  // The database comes first, the manifest last: both are needed, nothing else may be there.
  for (int index = 0; index < 2; ++index) {
    const int rc = archive_read_next_header(a, &entry);
    if (rc != ARCHIVE_OK) return fail("備份檔不完整");
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (index == 0) {
      if (name.empty() || name == kManifestEntry || name.find('/') != std::string::npos ||
          name.find("..") != std::string::npos) {
        return fail("備份檔內容不符");
      }
      db_name = name;
      std::ofstream out;
      fs::path out_path;
      if (extract_to) {
        out_path = *extract_to / name;
        // Made with the installation's group and mode, so the clerks of that group can open
        // the file once it is restored.
        fs::remove(out_path, ec);
        std::string made_error;
        if (!CreatePrivateFile(out_path, &made_error)) {
          result.error = made_error;
          return result;
        }
        out.open(out_path, std::ios::binary | std::ios::trunc);
        if (!out) {
          result.error = "無法寫入 " + out_path.string();
          return result;
        }
      }
      Sha256 sha;
      std::ifstream original;
      std::vector<char> expected;
      if (same_as) {
        original.open(*same_as, std::ios::binary);
        expected.resize(buffer.size());
        same = static_cast<bool>(original);
      }
      for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0) return fail("備份檔已損壞");
        if (n == 0) break;
        if (same_as) {
          original.read(expected.data(), n);
          same = same && original.gcount() == n &&
                 std::memcmp(expected.data(), buffer.data(), static_cast<std::size_t>(n)) == 0;
        } else {
          sha.Add(buffer.data(), static_cast<std::size_t>(n));
        }
        db_size += static_cast<std::uint64_t>(n);
        if (extract_to) out.write(buffer.data(), n);
      }
      if (same_as) {
        same = same && original.peek() == std::ifstream::traits_type::eof();
      } else {
        db_sha = sha.Hex();
      }
      if (extract_to) {
        out.close();
        // On the disk before anything swaps it in: a restore cut off later goes on with it.
        const int fd = ::open(out_path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!out || !synced) {
          result.error = "無法寫入 " + out_path.string();
          return result;
        }
      }
    } else {
      if (name != kManifestEntry) return fail("備份檔缺少清單");
      for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0) return fail("備份檔已損壞");
        if (n == 0) break;
        manifest_text.append(buffer.data(), static_cast<std::size_t>(n));
        if (manifest_text.size() > 65536) return fail("備份檔清單不符");
      }
      have_manifest = true;
    }
  }
  // Read on to the end of the stream: a damaged tail shows only there.
  for (;;) {
    const int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return fail("備份檔已損壞");
    return fail("備份檔內容不符");
  }
  // The compressed stream may end a few bytes after the last block the reader needed; those
  // are read too, so every segment is checked whole. Anything more (a segment of another,
  // longer archive of the name) is not part of this one.
  reader.progress = nullptr;  // nothing more to ask a user for
  std::uint64_t trailing = 0;
  for (;;) {
    const void* bytes = nullptr;
    const la_ssize_t n = reader.Read(&bytes);
    if (n < 0) return fail("備份檔已損壞");
    if (n == 0) break;
    trailing += static_cast<std::uint64_t>(n);
  }
  if (trailing > 1024) {
    result.error = base_name + "：備份檔含有不屬於本備份的資料";
    return result;
  }
  ArchiveManifest& m = result.archive.manifest;
  if (!have_manifest || !ParseManifest(manifest_text, &m)) return fail("備份檔清單不符");
  if (m.file != db_name || m.size != db_size || (same_as ? !same : m.sha256 != db_sha)) {
    result.error = base_name + "：檢查碼不符，備份檔已損壞";
    return result;
  }
  result.archive.id = m.company_id;
  result.archive.segments = reader.segments;
  result.ok = true;
  return result;
}

}  // namespace

RestoreSet FindRestoreSet(const fs::path& folder, const std::string& date_ad,
                          const std::vector<std::string>& company_ids) {
  RestoreSet set;
  set.date_ad = date_ad;
  std::vector<std::string> publics;
  std::vector<std::string> datas;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    if (StartsWith(name, "Public") && name.find('.') != std::string::npos) publics.push_back(name);
    if (StartsWith(name, "Data") && name.find('.') != std::string::npos) datas.push_back(name);
  }
  std::sort(publics.begin(), publics.end());
  set.any = !publics.empty() || !datas.empty();
  if (publics.empty()) return set;
  std::string shared = SegmentName(ArchiveBaseName(kPublicBackupId, date_ad), 1);
  if (!fs::exists(folder / shared, ec)) {
    set.fallback_message = "找不到" + date_ad + "回存檔!";
    shared = publics.back();
    set.date_ad = shared.size() >= 14 ? shared.substr(6, 8) : std::string();
    // The last file may be a later segment; the archive starts with the first.
    shared = SegmentName(ArchiveBaseName(kPublicBackupId, set.date_ad), 1);
  }
  set.has_public = true;
  const std::string suffix = shared.substr(6);
  for (const std::string& id : company_ids) {
    if (fs::exists(folder / ("Data" + id + suffix), ec)) set.company_ids.push_back(id);
  }
  return set;
}

RestoreResult RestoreDatabases(const AppState& state, const RestoreRequest& request,
                               const BackupProgress& progress) {
  RestoreResult result;
  std::error_code ec;
  if (DatabasesOnServer(state.AppDir)) {
    result.error = kBackupOnServerRefusal;
    return result;
  }
  try {
    ScratchFolder scratch(state.AppDir, ".restore-");
    const fs::path fresh = scratch.path() / "new";
    const fs::path former = scratch.path() / "old";
    fs::create_directory(fresh);
    fs::create_directory(former);
    const bool removable = request.medium.removable ? request.medium.removable(request.folder)
                                                    : IsOnRemovableDrive(request.folder);
    // Only the copying from removable media asks for anything.
    BackupProgress reading = progress;
    reading.next_medium = nullptr;
    // 1. Every archive expanded and checked, every file opened with the key, before anything of
    // the installation is touched.
    for (const std::string& id : request.ids) {
      const std::string file = BackupFileName(id);
      const std::string base = ArchiveBaseName(id, request.date_ad);
      if (progress.file) progress.file(file);
      fs::path source = request.folder;
      if (removable) {
        source = scratch.path() / "in";
        std::string error;
        if (!CopyFromMedia(request.folder, base, source, progress, &error)) {
          result.cancelled = error == kCancelledText;
          result.error = error;
          return result;
        }
      }
      VerifyResult check = VerifyArchive(source, base, &fresh, reading);
      if (removable) fs::remove_all(source, ec);
      if (!check.ok) {
        result.cancelled = check.error.find(kCancelledText) != std::string::npos;
        result.error = check.error;
        return result;
      }
      if (check.archive.manifest.file != file || check.archive.manifest.company_id != id) {
        result.error = base + "：備份檔內容不是 " + file;
        return result;
      }
      const fs::path restored = fresh / file;
      // A database of a newer program cannot be read by this one, whichever key it came under.
      auto too_new = [&] {
        auto connection = db::OpenSqlite(restored, db::SqliteOptions{request.key});
        if (db::ReadSchemaVersion(*connection) <= db::LatestSchemaVersion(KindOf(id))) {
          return false;
        }
        result.error = base + "：備份檔由較新版本的程式建立，無法回存";
        return true;
      };
      bool fits = false;
      try {
        auto connection = db::OpenSqlite(restored, db::SqliteOptions{request.key});
        fits = true;
      } catch (const db::Error& e) {
        if (e.code() != 26 /* SQLITE_NOTADB */) throw;
      }
      if (fits && too_new()) return result;
      if (!fits) {
        if (!request.archive_key || *request.archive_key == request.key) {
          result.other_key = true;
          result.error = base + "：備份檔的資料庫密碼與本系統不同，無法回存";
          return result;
        }
        try {
          db::ChangeSqliteKey(restored, *request.archive_key, request.key);
        } catch (const db::Error&) {
          result.other_key = true;
          result.error = base + "：備份檔的資料庫密碼不符，無法回存";
          return result;
        }
        if (too_new()) return result;
      }
      // The file it replaces passes on its group and mode (an installation shared with a group
      // of clerks stays so even where this process was not told the group).
      struct stat st {};
      const fs::path target = state.AppDir / file;
      if (::stat(target.c_str(), &st) == 0 &&
          ::chown(restored.c_str(), static_cast<uid_t>(-1), st.st_gid) == 0) {
        ::chmod(restored.c_str(), st.st_mode & 0770);
      }
      check.archive.id = id;
      result.archives.push_back(check.archive);
    }

    // 2. No other program may hold the files; what is in their journals goes into the files, so
    // the journals can go with them. The files stay held until the swap is over: a program
    // getting in between would write into a file about to be put aside.
    std::vector<std::unique_ptr<db::Connection>> held;
    {
      for (const std::string& id : request.ids) {
        const fs::path target = state.AppDir / BackupFileName(id);
        if (!fs::exists(target, ec)) continue;
        std::unique_ptr<db::Connection> hold;
        try {
          hold = HoldExclusively(target, request.key);
        } catch (const db::BusyError&) {
        } catch (const db::Error&) {
          // A file that no longer opens (the reason for many a restore) is simply replaced.
          continue;
        }
        if (!hold) {
          result.error = "資料庫使用中，請確定所有使用者都離線！（" + BackupFileName(id) + "）";
          return result;
        }
        DropJournals(*hold);
        held.push_back(std::move(hold));
      }
    }

    // 3. The swap: each file goes aside with its journals and the restored one takes its place;
    // a failure puts back what was moved. The restore journal names the files and the folder
    // holding both sets first: a crash part way leaves it for the next start, which then ends
    // the swap (every restored file has been checked and keyed by now).
    std::vector<std::string> files;
    for (const std::string& id : request.ids) files.push_back(BackupFileName(id));
    std::string journal_error;
    if (!WriteRestoreJournal(state.AppDir, scratch.path(), files, &journal_error)) {
      result.error = "無法回存：" + journal_error;
      result.archives.clear();
      return result;
    }
    FailPoint("restore.journal_written");
    struct Moved {
      fs::path from, to;
    };
    std::vector<Moved> moved;
    auto move = [&](const fs::path& from, const fs::path& to) {
      fs::rename(from, to);
      moved.push_back({from, to});
    };
    try {
      for (const std::string& file : files) {
        const fs::path target = state.AppDir / file;
        for (const char* suffix : {"", "-wal", "-shm"}) {
          const fs::path path = target.string() + suffix;
          if (fs::exists(path, ec)) move(path, former / (file + suffix));
        }
        FailPoint("restore.moved_aside");
        move(fresh / file, target);
        FailPoint("restore.swapped_one");
      }
    } catch (const std::exception& e) {
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) fs::rename(it->to, it->from, ec);
      SyncFolder(state.AppDir);
      fs::remove(RestoreJournalPath(state.AppDir), ec);
      result.error = std::string("無法回存：") + e.what();
      result.archives.clear();
      return result;
    }
    SyncFolder(state.AppDir);
    FailPoint("restore.swapped_all");
    // The restore counts as done from here; the former files go with the scratch folder.
    fs::remove(RestoreJournalPath(state.AppDir), ec);
    SyncFolder(state.AppDir);
  } catch (const std::exception& e) {
    result.error = e.what();
    result.archives.clear();
    return result;
  }
  if (progress.percent) progress.percent(100);
  result.ok = true;
  return result;
}

}  // namespace duvo
